// Process entry: start-up steps, the one main window, the message loop, and
// the shutdown in reverse order.
#include "shared/Bibl.h"
#include "shared/DialogTexts.h"
#include "shared/ErrorReporter.h"
#include "shared/TerminationSignals.h"
#include "window/laczib_u.h"

int main(int argc, char** argv)
{
    // Before any thread exists, so that every later one inherits the block.
    Bibl::BlockTerminationSignals();
    Bibl::InstallCrashHandler();
    Bibl::Initialization();
    int exitCode = 0;
    {
        Bibl::TApplication app(argc, argv);
        app.setApplicationName(Bibl::ApplicationTitle(QCoreApplication::applicationFilePath()));
        Bibl::InstallDialogTexts();
        Bibl::TTerminationWatcher terminationWatcher;
        {
            TfrmLaczIb frmLaczIb;
            frmLaczIb.show();
            exitCode = app.exec();
        }
    }
    Bibl::Finalization();
    return exitCode;
}
