#pragma once
// Windows sockets need WSAStartup before any call, and one WSACleanup for each
// successful start; the system counts them, so every user holds its own.
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <winsock2.h>

namespace diag {

class WinsockSession {
public:
    WinsockSession() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~WinsockSession()
    {
        if (started_)
            WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

private:
    WSADATA data_{};
    bool started_ = false;
};

} // namespace diag
#endif
