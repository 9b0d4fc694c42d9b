// Process entry: the start-up, the one main window, the message loop, and
// the shutdown in reverse order.
#include "core/common/Worker.h"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"

int main(int argc, char** argv)
{
    int exitCode = 0;
    {
        Bibl::Startup startup(argc, argv);
        TfrmLaczIb frmLaczIb;
        frmLaczIb.show();
        exitCode = startup.application().exec();
    }
    // A connect the user let go of may still be blocked in the client.
    return Bibl::EndProcess(exitCode);
}
