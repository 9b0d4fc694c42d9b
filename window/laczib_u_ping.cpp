// The page "Ping": name resolution and one ICMP echo.
#include "window/laczib_u.h"

void TfrmLaczIb::ConnectPingCommands() {}

void TfrmLaczIb::CreatePing() {}

// The socket library needs starting only on Windows.
void TfrmLaczIb::StartSockets() {}

void TfrmLaczIb::StopSockets() {}
