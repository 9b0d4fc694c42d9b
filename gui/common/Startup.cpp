#include "gui/common/Startup.h"

#include "gui/common/DialogTexts.h"

namespace Bibl {

Startup::TerminationSignalsBlocked::TerminationSignalsBlocked()
{
    blockTerminationSignals();
}

Startup::DialogTextsInstalled::DialogTextsInstalled()
{
    installDialogTexts();
}

Startup::Startup(int& argc, char** argv) : startup_(argc, argv) {}

} // namespace Bibl
