#include "core/common/CoreStartup.h"

#include <csignal>
#include <cstring>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace Bibl {

namespace {

extern "C" void fatalSignal(int signal)
{
    // A Windows program of the GUI subsystem has no standard error to write
    // to, so there the system's own crash handling after the re-raise says
    // it all.
#ifndef Q_OS_WIN
    // Only async-signal-safe calls here: a fixed text and write().
    const char* name = "unknown signal";
    switch (signal) {
    case SIGSEGV: name = "SIGSEGV (invalid memory access)"; break;
    case SIGABRT: name = "SIGABRT (aborted)"; break;
    case SIGFPE: name = "SIGFPE (arithmetic error)"; break;
    case SIGILL: name = "SIGILL (illegal instruction)"; break;
#ifdef SIGBUS
    case SIGBUS: name = "SIGBUS (bus error)"; break;
#endif
    default: break;
    }
    const char prefix[] = "LaczIb: fatal error, the program stops: ";
    ssize_t ignored = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = ::write(STDERR_FILENO, name, std::strlen(name));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void installCrashHandler()
{
    for (int s : {SIGSEGV, SIGABRT, SIGFPE, SIGILL
#ifdef SIGBUS
                  , SIGBUS
#endif
         })
        std::signal(s, fatalSignal);
}

} // namespace Bibl
