#include "gui/common/FontConfigAhead.h"

#ifdef LACZIB_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace Bibl {

FontConfigAhead::FontConfigAhead()
{
#ifdef LACZIB_HAVE_FONTCONFIG
    // A failure here is the one Qt meets, and reports, when it loads the
    // configuration itself.
    loader_ = std::thread([] { FcInit(); });
#endif
}

FontConfigAhead::~FontConfigAhead()
{
    wait();
}

void FontConfigAhead::wait()
{
    if (loader_.joinable())
        loader_.join();
}

} // namespace Bibl
