// Process entry: the start-up, the one main window, the message loop, and
// the shutdown in reverse order.
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"

int main(int argc, char** argv)
{
    Bibl::Startup startup(argc, argv);
    TfrmLaczIb frmLaczIb;
    frmLaczIb.show();
    return startup.application().exec();
}
