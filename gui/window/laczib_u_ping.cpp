// The page "Ping": name resolution and one ICMP echo.
#include "gui/window/laczib_u.h"

#include "core/net/Ping.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/Notice.h"
#include "gui/common/WaitIndicator.h"

#include <QProgressDialog>

#include <QTextCursor>

#ifdef Q_OS_WIN
#include <winsock2.h>
#endif

using Bibl::guard;

namespace {

// Adds one line below the memo's last line.
void AddLine(QPlainTextEdit* memo, const QString& line)
{
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    end.insertBlock();
    end.insertText(line);
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();
}

} // namespace

void TfrmLaczIb::ConnectPingCommands()
{
    connect(PingButton, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::PingButtonClick));
}

void TfrmLaczIb::CreatePing()
{
    Ping1 = new TPing(this);
    // The component calls these from inside its own work (a lookup's answer
    // arrives from the event loop), so each handler reports its own errors.
    Ping1->OnDisplay = guard(this, &TfrmLaczIb::Ping1Display);
    Ping1->OnDnsLookupDone = guard(this, &TfrmLaczIb::Ping1DnsLookupDone);
    Ping1->OnEchoRequest = guard(this, &TfrmLaczIb::Ping1EchoRequest);
    Ping1->OnEchoReply = guard(this, &TfrmLaczIb::Ping1EchoReply);
}

// The socket library needs starting only on Windows.
void TfrmLaczIb::StartSockets()
{
#ifdef Q_OS_WIN
    WSADATA wsaData;
    WSAStartup(0x0101, &wsaData); // not checked: a failure shows at the first ping
#endif
}

void TfrmLaczIb::StopSockets()
{
#ifdef Q_OS_WIN
    WSACleanup();
#endif
}

void TfrmLaczIb::PingButtonClick()
{
    // An empty memo shows one empty line: the report's first line.
    DisplayMemo->clear();
    AddLine(DisplayMemo, QStringLiteral("Badanie '") + HostEdit->text() + QStringLiteral("'"));
    // Enabled again by Ping1DnsLookupDone, which follows every lookup.
    PingButton->setEnabled(false);
    Ping1->DnsLookup(HostEdit->text());
}

void TfrmLaczIb::Ping1DnsLookupDone(quint16 error)
{
    if (error != 0) {
        PingButton->setEnabled(true);
        AddLine(DisplayMemo, QStringLiteral("Nieznany host '") + HostEdit->text() + QStringLiteral("'"));
        return;
    }
    // Enabled again by the echo's outcome line, or by its failure.
    const auto endEcho = [this] {
        if (pingWait_)
            pingWait_->finish();
        if (pingWait_)
            pingWait_.release()->deleteLater(); // this may run inside its "Przerwij"
        PingButton->setEnabled(true);
    };
    try {
        AddLine(DisplayMemo,
                QStringLiteral("Host '") + HostEdit->text() + QStringLiteral("' jest ") + Ping1->DnsResult());
        Ping1->SetAddress(Ping1->DnsResult());
        pingWait_ = std::make_unique<Bibl::WaitIndicator>(
            this, QList<QWidget*>{PingButton}, QStringLiteral("Oczekiwanie na odpowiedź od %1…").arg(Ping1->DnsResult()),
            [this, endEcho] {
                pingWorker_.abandon();
                endEcho();
            });
        Ping1->StartPing(pingWorker_, [endEcho](std::exception_ptr failure) {
            endEcho();
            Bibl::reportException(failure);
        });
    } catch (...) {
        endEcho();
        throw;
    }
}

void TfrmLaczIb::Ping1EchoRequest()
{
    AddLine(DisplayMemo, QStringLiteral("Wysyłanie ") + QString::number(Ping1->Size()) + QStringLiteral(" bajtów do ")
                             + Ping1->HostName() + QStringLiteral(" (") + Ping1->HostIP() + QStringLiteral(")"));
}

void TfrmLaczIb::Ping1EchoReply(int replies)
{
    if (pingWait_) {
        pingWait_->finish();
        pingWait_.reset();
    }
    const TPing::EchoReply& reply = Ping1->Reply();
    if (replies != 0)
        AddLine(DisplayMemo, QStringLiteral("Odebrano ") + QString::number(reply.DataSize) + QStringLiteral(" bajtów z ")
                                 + Ping1->HostIP() + QStringLiteral(" w ") + QString::number(reply.RoundTripTime)
                                 + QStringLiteral(" msekund"));
    else
        AddLine(DisplayMemo, QStringLiteral("Nie można wysłąc ping  do hosta (") + Ping1->HostIP()
                                 + QStringLiteral(") : ") + Ping1->ErrorString() + QStringLiteral(". Status = ")
                                 + QString::number(reply.Status));
    PingButton->setEnabled(true);
}

// The component's diagnostic texts are not for the user.
void TfrmLaczIb::Ping1Display(const QString& msg)
{
    Q_UNUSED(msg);
}
