#include "shared/DialogTexts.h"

namespace Bibl {

void InstallDialogTexts()
{
}

} // namespace Bibl
