#pragma once
// The ping component: resolves a host name in the background and sends one
// ICMP echo at a time, telling its owner through four events.
#include "core/common/Worker.h"
#include "core/net/IcmpEcho.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <QList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TPing : public QObject {
    Q_OBJECT
public:
    explicit TPing(QObject* parent = nullptr);
    ~TPing() override;

    // ------------------------------------------------------------- settings
    IcmpEcho::Options options;
    int Size() const { return options.dataSize; } // echo data bytes

    // --------------------------------------------------------------- events
    // Diagnostic texts (which socket, why a lookup failed).
    std::function<void(const QString& msg)> OnDisplay;
    // Name resolution finished: 0, or the socket layer's error code.
    std::function<void(std::uint16_t error)> OnDnsLookupDone;
    // An echo request is about to be sent.
    std::function<void()> OnEchoRequest;
    // The echo finished: number of replies received (0: failure).
    std::function<void(int replies)> OnEchoReply;

    // ----------------------------------------------------------- operations
    // Starts resolving hostName. A numeric IPv4 or IPv6 address resolves to
    // itself at once, inside this call; any other name is looked up in the
    // background and OnDnsLookupDone comes later on this object's thread.
    // Exactly one OnDnsLookupDone follows every call while this object
    // lives; nothing waits for a lookup once it is gone. An empty name fires
    // it with 10022 and then throws "DNS lookup: invalid host name.".
    void DnsLookup(const QString& hostName);
    // The address found by the last finished lookup, as numeric text.
    QString DnsResult() const { return dnsResult_; }

    // The address to ping: a numeric IPv4 or IPv6 address; its family is
    // the family of the echo.
    void SetAddress(const QString& address);

    // Sends one echo to the address and waits for it (at most the time-out),
    // firing OnEchoRequest before and OnEchoReply after. Returns the number
    // of replies. Throws when no ICMP socket can be had.
    int Ping();
    // The same echo, waited for on worker's thread: OnEchoRequest fires
    // before this returns, OnEchoReply later on this object's thread (never
    // once this object is gone), or failed with what the echo threw. Throws
    // at once, with no echo announced, when no ICMP socket can be had.
    void StartPing(Bibl::Worker& worker, std::function<void(std::exception_ptr)> failed);

    // --------------------------------------------------------------- values
    QString HostName() const { return hostName_; } // the address text given
    QString HostIP() const { return hostIP_; }     // the same, numeric

    struct EchoReply {
        std::uint32_t Status = 0;         // IP status code (0: success)
        std::uint32_t RoundTripTime = 0;  // milliseconds
        std::uint16_t DataSize = 0;       // echo data bytes received
        qint64 roundTripMicroseconds = 0; // the same time, finer
    };
    const EchoReply& Reply() const { return reply_; }

    QString ErrorString() const { return errorText(errorCode_); }
    // The text of an error code: the IP status texts, else the system's own.
    static QString errorText(int code);

    // The socket layer's code for "invalid argument" (WSAEINVAL).
    static constexpr std::uint16_t kInvalidHostName = 10022;

private:
    // Keeps an echo's outcome and tells the owner.
    int echoFinished(const IcmpEcho::Result& result);
    // The resolver's answer: its code (0: success) and the addresses found.
    void lookupFinished(const QString& hostName, int code, const QList<QHostAddress>& addresses);
    void display(const QString& text);

    QString dnsResult_;
    QString hostName_;
    QString hostIP_;
    QHostAddress address_;
    EchoReply reply_;
    int errorCode_ = 0;
    std::uint16_t sequence_ = 0;
    // Shared with the lookup threads, which may outlive this object.
    struct LookupLink;
    std::shared_ptr<LookupLink> lookupLink_;
};
