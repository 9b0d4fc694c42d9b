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
        {
            TfrmLaczIb frmLaczIb;
            frmLaczIb.show();
            // Made after show(): a close requested before the loop runs
            // then finds the window open, not one about to be shown.
            Bibl::TTerminationWatcher terminationWatcher(&frmLaczIb);
            exitCode = app.exec();
        }
    }
    Bibl::Finalization();
    return exitCode;
}
