#pragma once
// One bounded TCP connection attempt to a server's port, telling apart what
// the network answered: a connection, a refusal, silence, or unreachable.
#include "core/diag/Cancellation.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>

namespace diag {

enum class TcpOutcome {
    Connected,   // the handshake completed; the connection is closed again at once
    Refused,     // the host answered that nothing listens on the port
    NoAnswer,    // no answer within the bound: the packets are dropped on the way
    Unreachable, // no route to the host or its network (ICMP unreachable, or none here)
    Failed,      // another error of the system's (see systemError)
    Cancelled,   // stopped by the Cancellation before an answer came
};

struct TcpProbeResult {
    QHostAddress address;
    quint16 port = 0;
    TcpOutcome outcome = TcpOutcome::Failed;
    // The system's error number (errno; on Windows the WSA error) and its own
    // text; 0 and empty when connected, silent or cancelled.
    int systemError = 0;
    QString systemText;
    std::chrono::microseconds elapsed{0};
};

// Connects to address:port, waiting at most bound for an answer (or until
// cancel is cancelled). What the network answers comes back in the result;
// a failure of this machine's socket layer (no socket to be had) is thrown.
TcpProbeResult probeTcp(const QHostAddress& address, quint16 port, std::chrono::milliseconds bound,
                        const Cancellation& cancel);

// Tries the addresses in their order, as the client does, each with its own
// bound, until one connects or the probe is cancelled; one result for each
// address tried.
QList<TcpProbeResult> probeTcp(const QList<QHostAddress>& addresses, quint16 port, std::chrono::milliseconds bound,
                               const Cancellation& cancel);

} // namespace diag
