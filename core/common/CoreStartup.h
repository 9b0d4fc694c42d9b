#pragma once
// How every program of the tool starts and ends around its application
// object. The start-up of the window's programs builds on this; a program
// without windows uses CoreStartup itself.
#include "core/common/Bibl.h"

#include <QCoreApplication>

namespace Bibl {

// Writes a line naming the fatal signal to standard error before the
// process dies, so a crash never vanishes silently.
void installCrashHandler();

// The start of a program around its application object, and its end in the
// reverse order: the crash handler and Bibl's Initialization before the
// object exists; the object, named as the toolkit names the program (see
// applicationTitle); when it goes, the object first, then Bibl's
// Finalization.
template <class Application>
class ApplicationStartup {
public:
    ApplicationStartup(int& argc, char** argv) : application_(argc, argv)
    {
        application_.setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
    }
    Application& application() { return application_; }

private:
    struct Steps {
        Steps()
        {
            installCrashHandler();
            Initialization();
        }
        ~Steps() { Finalization(); }
        Steps(const Steps&) = delete;
        Steps& operator=(const Steps&) = delete;
    };

    Steps steps_;
    Application application_;
};

// A program without windows: the tests of the core, a diagnosis on the
// command line. Termination signals keep the system's default here; once
// the client library is loaded it takes SIGTERM and SIGINT itself, so a
// program that must end on them then needs a watcher of its own, as the
// window's start-up has.
using CoreStartup = ApplicationStartup<QCoreApplication>;

} // namespace Bibl
