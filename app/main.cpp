// Process entry: start-up steps, the one main window, the message loop, and
// the shutdown in reverse order.
#include "core/common/Bibl.h"
#include "gui/common/DialogTexts.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/TerminationSignals.h"
#include "gui/window/laczib_u.h"

int main(int argc, char** argv)
{
    // Before any thread exists, so that every later one inherits the block.
    Bibl::blockTerminationSignals();
    Bibl::installCrashHandler();
    Bibl::Initialization();
    int exitCode = 0;
    {
        Bibl::TApplication app(argc, argv);
        app.setApplicationName(Bibl::applicationTitle(QCoreApplication::applicationFilePath()));
        Bibl::installDialogTexts();
        Bibl::TerminationWatcher terminationWatcher;
        {
            TfrmLaczIb frmLaczIb;
            frmLaczIb.show();
            exitCode = app.exec();
        }
    }
    Bibl::Finalization();
    return exitCode;
}
