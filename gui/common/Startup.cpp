/*
 * Gives the start-up's helper members their work: they block the termination signals, install the
 * dialog texts, and wait for the font configuration.
 */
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

Startup::Startup(int& argc, char** argv) : startup_(argc, argv), fontConfigReady_(fontConfig_) {}

} // namespace Bibl
