// The page "Testuj": any SQL statement on the open connection.
#include "window/laczib_u.h"

void TfrmLaczIb::ConnectQueryCommands() {}
