#pragma once
// How a program with the tool's window starts and ends: the program itself,
// the tests, the benchmarks and the screenshot tool all start this way.
#include "core/common/CoreStartup.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/FontConfigAhead.h"
#include "gui/common/TerminationSignals.h"

namespace Bibl {

// Everything before the main window, in this order, and undone in the
// reverse order when it goes: the termination signals blocked (before any
// thread exists, so that every later one inherits the block), the crash
// handler and Bibl's Initialization, the application object (which reports
// what escapes an event handler) with its name, the Polish dialog texts
// (Qt installs translators only into an existing application), and the
// termination watcher. The font configuration loads meanwhile on a thread
// of its own (started once the signals are blocked, so that it inherits the
// block) and is ready when the start-up is done.
class Startup {
public:
    Startup(int& argc, char** argv);
    TApplication& application() { return startup_.application(); }

private:
    struct TerminationSignalsBlocked {
        TerminationSignalsBlocked();
    };
    struct DialogTextsInstalled {
        DialogTextsInstalled();
    };
    struct FontConfigReady {
        explicit FontConfigReady(FontConfigAhead& loading) { loading.wait(); }
    };

    TerminationSignalsBlocked blocked_;
    FontConfigAhead fontConfig_;
    ApplicationStartup<TApplication> startup_;
    DialogTextsInstalled dialogTexts_;
    TerminationWatcher terminationWatcher_;
    FontConfigReady fontConfigReady_;
};

} // namespace Bibl
