// Process entry: the start-up, the one main window, the message loop, and
// the shutdown in reverse order; or, when an option asks for it, the
// diagnosis, help or version on the command line, with no window made.
#include "core/common/CoreStartup.h"
#include "core/common/Worker.h"
#include "core/diag/DiagnosisCommand.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int exitCode = 0;
    if (diag::wantsCommandLine(arguments)) {
        Bibl::CoreStartup startup(argc, argv);
        const Bibl::Places places = Bibl::Places::ofThisProgram();
        exitCode = diag::runCommandLine(arguments, places, [&places] { return SavedDatabasePath(places); });
    } else {
        Bibl::Startup startup(argc, argv);
        TfrmLaczIb frmLaczIb;
        frmLaczIb.show();
        exitCode = startup.application().exec();
    }
    // A connect the user let go of may still be blocked in the client.
    return Bibl::EndProcess(exitCode);
}
