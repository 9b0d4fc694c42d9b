// The database path setting: loading it at start, saving and browsing.
#include "window/laczib_u.h"

void TfrmLaczIb::ConnectPathCommands() {}

void TfrmLaczIb::LoadDatabasePath() {}
