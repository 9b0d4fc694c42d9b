#include "gui/window/laczib_u.h"

#include "core/common/Bibl.h"
#include "core/diag/DatabasePath.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/Notice.h"
#include "gui/common/WaitIndicator.h"
#include "gui/widgets/FolderIcon.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QResizeEvent>

using Bibl::guard;

namespace {
// The query box leaves this much of its panel free on the right for the
// "Zapytaj" button (design pixels at 96 dpi).
constexpr QMargins kQueryMemMargins{3, 3, 133, 0};
// "Zapytaj" keeps its place in that free strip, so that the widening query
// box never runs under it.
constexpr int kZapytajBtnInStrip = 24;

// Ctrl+Tab in a multi-line box whose Tab moves the focus types the tab
// character instead. The box itself refuses Ctrl+Tab as text and passes it
// on to the page control, which would switch the page.
class CtrlTabTypesTab : public QObject {
public:
    explicit CtrlTabTypesTab(QPlainTextEdit* box) : QObject(box), box_(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == box_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
                box_->insertPlainText(QStringLiteral("\t"));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* box_;
};
} // namespace

TfrmLaczIb::TfrmLaczIb(const Bibl::Places& places, QWidget* parent)
    : QDialog(parent), IBTransaction(&baza), IBDatabaseInfo1(&baza), IBQuery(&baza, &IBTransaction), places_(places)
{
    setupUi(this);
    OpenBtn->setIcon(folderIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    baza.setDefaultTransaction(&IBTransaction);

    // The designed layout: the right-hand buttons keep their distance to the
    // right edge and the page control keeps its four margins.
    const QSize designed = size();
    for (QWidget* w : {static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4),
                       static_cast<QWidget*>(InfoBtn)})
        rightAnchors_.push_back({w, designed.width() - w->geometry().right()});
    const QRect page = PageControl2->geometry();
    pageControlMargins_ = QMargins(page.left(), page.top(), designed.width() - page.right(),
                                   designed.height() - page.bottom());
    Panel1->installEventFilter(this);
    ArrangeKeyboard();
    // The first control of the Tab order has the focus when the window
    // opens; without a focus widget QDialog would hand it to the default
    // button, since the first control is a push button too.
    Button3->setFocus();

    ConnectHandlers();
    Bibl::guarded([this] { FormCreate(); });
}

TfrmLaczIb::~TfrmLaczIb()
{
    Bibl::guarded([this] { FormDestroy(); });
}

void TfrmLaczIb::ConnectHandlers()
{
    connect(Button3, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::Button4Click));
    connect(InfoBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::InfoBtnClick));
    connectLimit_.setSingleShot(true);
    connect(&connectLimit_, &QTimer::timeout, this, [this] { Bibl::guarded([this] { StopConnect(connectLimitMessage_); }); });
    ConnectPathCommands();
    ConnectQueryCommands();
    ConnectPingCommands();
    ConnectDiagCommands();
}

void TfrmLaczIb::FormCreate()
{
    CreatePing();
    Bibl::AppFolderName = Bibl::meridoFolderName();
    Label5->setText(QStringLiteral("Ścieżka do bazy, zapis w postaci: IP:katalog_na_serwerze\\plik\n"
                                   "np: 196.128.0.11:C:\\ProgramData\\TALVEN KD\\Merido\\subst_wsk_roze.fb"));
    fned->setToolTip(QStringLiteral("Format:\n"
                                    "IP:Katalog_na_serwerz lub Nazwa_udzialu:katalog\n"
                                    "192.168.0.11:C:\\ProgramData\\TALVEN KD\\Merido\n"
                                    "SERWER:C:\\ProgramData\\TALVEN KD\\Merido"));
    queryMem->setPlainText(QStringLiteral("select * from substancje"));
    LoadDatabasePath();
    StartSockets();
}

void TfrmLaczIb::FormDestroy()
{
    StopSockets();
    // The window takes its connection with it; an open transaction commits.
    // Nothing here waits on the network: what is pending is abandoned, and
    // the statement's close and the detach run on the worker's thread after
    // its current job, which the end of the process bounds. A statement the
    // server runs is asked to stop, so that an answering server lets the
    // detach go ahead at once; that request only leaves, it waits for
    // nothing, and the window has nobody left to tell of its failure.
    if (statementWait_ && baza.Connected()) {
        try {
            baza.cancelOperation();
        } catch (...) {
            // Then the detach waits for the statement's end, or the process's.
        }
    }
    wait_.reset();
    connectLimit_.stop();
    cancelLimit_.stop();
    auto closing = std::make_shared<db::TIBQuery::Closing>(IBQuery.beginClose());
    auto handles = std::make_shared<db::TIBDatabase::Handles>(baza.takeHandles());
    dbWorker_.abandon([closing, handles, pending = std::move(pendingAttach_)]() noexcept {
        try {
            closing->run();
        } catch (...) {
            // The window is gone: nobody is left to tell.
        }
        try {
            db::TIBDatabase::closeHandles(*handles);
        } catch (...) {
            // As above; the handles drop.
        }
        if (pending)
            *pending = {};
    });
}

// ----------------------------------------------------------------- waiting

void TfrmLaczIb::StartWait(const QString& what, std::function<void()> interrupt)
{
    wait_ = std::make_unique<Bibl::WaitIndicator>(
        this, QList<QWidget*>{Button3, Button4, InfoBtn, ZapytajBtn}, what, std::move(interrupt), kQuietMs);
}

void TfrmLaczIb::EndWait()
{
    statementWait_ = false;
    if (!wait_)
        return;
    wait_->finish();
    // Later: this may run inside the indicator's own "Przerwij".
    wait_.release()->deleteLater();
}

void TfrmLaczIb::StopConnect(const QString& message)
{
    connectLimit_.stop();
    // An attachment that arrives after all is detached on the worker's
    // thread and never shown.
    dbWorker_.abandon([pending = std::move(pendingAttach_)]() noexcept {
        if (pending)
            *pending = {};
    });
    EndWait();
    if (!message.isEmpty())
        throw Bibl::Error(message);
}

void TfrmLaczIb::AbandonConnection()
{
    // A job may still be blocked on the statement: the query lets go of it
    // here, and what is left of it goes on that thread after the job, before
    // the connection's handles.
    IBQuery.connectionLost();
    auto closing = std::make_shared<db::TIBQuery::Closing>(IBQuery.beginClose());
    auto handles = std::make_shared<db::TIBDatabase::Handles>(baza.takeHandles());
    dbWorker_.abandon([closing, handles]() noexcept {
        try {
            closing->run();
        } catch (...) {
            // Given up: nobody is left to tell.
        }
        *handles = {};
    });
    EndWait();
}

// Closes the query and detaches on the connection's worker, then runs then
// on the window's thread; "Przerwij" lets the attachment go instead and runs
// interrupted (when given).
void TfrmLaczIb::DetachThen(std::function<void()> interrupted, std::function<void()> then)
{
    auto closing = std::make_shared<db::TIBQuery::Closing>(IBQuery.beginClose());
    auto handles = std::make_shared<db::TIBDatabase::Handles>(baza.takeHandles());
    StartWait(QStringLiteral("Rozłączanie…"), [this, interrupted = std::move(interrupted)] {
        AbandonConnection();
        if (interrupted)
            interrupted();
    });
    dbWorker_.post(
        this,
        [closing, handles] {
            // The detach goes ahead whatever the statement's close says; a
            // connection already gone counts as closed, as for the detach.
            std::exception_ptr failed;
            try {
                closing->run();
            } catch (const db::FbError& e) {
                if (!e.connectionLost())
                    failed = std::current_exception();
            }
            db::TIBDatabase::closeHandles(*handles);
            if (failed)
                std::rethrow_exception(failed);
        },
        [this, then = std::move(then)](std::future<void> closed) {
            Bibl::guarded([&] {
                EndWait();
                closed.get();
                then();
            });
        });
}

// ----------------------------------------------------------------- connection

void TfrmLaczIb::Button3Click()
{
    // The grid may be reading rows (its commands are not disabled yet).
    if (Waiting())
        return;
    if (!baza.Connected()) {
        ConnectToPath();
        return;
    }
    DetachThen({}, [this] { ConnectToPath(); });
}

void TfrmLaczIb::ConnectToPath()
{
    if (!fned->text().contains(QLatin1Char('.'))) {
        // The question names the file that is really appended.
        if (Bibl::askYesNo(this, QStringLiteral("Ścieżka do bazy danych nie zawiera nazwy pliku\n"
                                                "dopisać plik \"baza.vosk\"")))
            fned->setText(Bibl::includeTrailingDatabasePathDelimiter(fned->text()) + QStringLiteral("baza.vosk"));
    }
    baza.DatabaseName = Bibl::StripQuotes(fned->text());
    const db::ConnectionParams params = db::LoadConnectionParams(places_);
    baza.setParams(params);

    const diag::DatabasePath where = diag::parseDatabasePath(baza.DatabaseName);
    QString what;
    if (where.host.isEmpty()) {
        what = QStringLiteral("Otwieranie bazy %1…").arg(baza.DatabaseName);
        connectLimitMessage_ = QStringLiteral("Baza %1 nie otworzyła się w ciągu %2 s.")
                                   .arg(baza.DatabaseName)
                                   .arg(params.connectTimeout);
    } else {
        what = QStringLiteral("Łączenie z serwerem %1…").arg(where.host);
        const QString port = where.port ? QString::number(where.port) : where.service;
        connectLimitMessage_ = QStringLiteral("Serwer %1 (port %2) nie odpowiedział w ciągu %3 s.")
                                   .arg(where.host, port)
                                   .arg(params.connectTimeout);
    }
    // The job fills an attachment of its own: once given up, it never
    // writes into the window's database.
    auto pending = std::make_shared<db::Attachment>();
    pendingAttach_ = pending;
    StartWait(what, [this] { StopConnect(QString()); });
    connectLimit_.start((params.connectTimeout + kConnectMarginSeconds) * 1000);
    connectClock_.start();
    dbWorker_.post(
        this, [pending, name = baza.DatabaseName, params] { *pending = db::TIBDatabase::attach(name, params); },
        [this, pending, timeoutMs = params.connectTimeout * 1000](std::future<void> attached) {
            Bibl::guarded([&] {
                connectLimit_.stop();
                pendingAttach_.reset();
                EndWait();
                try {
                    attached.get();
                } catch (const db::FbError& e) {
                    // The client gave up on its own time-out (a server that
                    // accepts and never answers): said as the tool's own
                    // limit would say it, with the client's words after it.
                    if (connectClock_.elapsed() >= timeoutMs)
                        throw Bibl::Error(connectLimitMessage_ + QLatin1Char('\n') + e.message());
                    throw;
                }
                baza.adopt(std::move(*pending));
                Bibl::showNotice(this, QStringLiteral("OK. Łączenie się powiodło"));
                Button4->setEnabled(true);
                InfoBtn->setEnabled(true);
            });
        });
}

void TfrmLaczIb::Button4Click()
{
    if (Waiting())
        return;
    if (!baza.Connected()) {
        Bibl::showNotice(this, QStringLiteral("Baza odłączona"));
        Button4->setEnabled(false);
        return;
    }
    DetachThen([this] { Button4->setEnabled(false); },
               [this] {
                   Bibl::showNotice(this, QStringLiteral("Baza odłączona"));
                   Button4->setEnabled(false);
               });
}

void TfrmLaczIb::InfoBtnClick()
{
    if (Waiting())
        return;
    const isc_db_handle attachment = *baza.handle();
    StartWait(QStringLiteral("Pobieranie wersji serwera…"), [this] { AbandonConnection(); });
    dbWorker_.post(
        this, [attachment] { return db::TIBDatabaseInfo::versionOf(attachment); },
        [this](std::future<QString> answer) {
            Bibl::guarded([&] {
                EndWait();
                const QString version = answer.get();
                // The toolkit's simple message dialog: application title, one
                // OK button, centred on the screen.
                QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                                QStringLiteral("Version:") + version, QMessageBox::Ok);
                box.setObjectName(QStringLiteral("VersionDialog"));
                box.exec();
            });
        });
}

// --------------------------------------------------------------------- layout

void TfrmLaczIb::ArrangeControls()
{
    const int w = width();
    for (const RightAnchor& a : rightAnchors_) {
        QRect g = a.control->geometry();
        g.moveRight(w - a.fromRight);
        a.control->setGeometry(g);
    }
    PageControl2->setGeometry(QRect(QPoint(0, 0), size()).marginsRemoved(pageControlMargins_));
}

void TfrmLaczIb::ArrangeKeyboard()
{
    // One Tab cycle: the window's controls, the page control's tabs, then
    // the visible page's controls (the hidden page's are passed over), and
    // round again. The page control is left out of these calls: its tab bar
    // takes the focus for it, and setTabOrder on such a compound widget
    // (Qt 6.4) splits the chain into a loop of the window's controls and one
    // of the pages'. Creation order already puts it after "Info" and before
    // the pages. The grid leaves Tab to the focus as well (no Tab navigation
    // between its cells; the arrows do that), else a grid with rows would
    // keep the focus, wrapping round its cells.
    const std::initializer_list<QWidget*> chains[] = {
        {Button3, fned, Button2, Button4, OpenBtn, InfoBtn},
        {DBGrid1, queryMem, ZapytajBtn},
        {PingButton, HostEdit, DisplayMemo},
        {DiagnozujBtn, PrzerwijBtn, KopiujRaportBtn, ZapiszRaportBtn, DiagMemo},
    };
    for (const auto& chain : chains)
        for (auto it = chain.begin(); it + 1 != chain.end(); ++it)
            setTabOrder(*it, *(it + 1));
    new CtrlTabTypesTab(queryMem);
}

void TfrmLaczIb::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ArrangeControls();
}

bool TfrmLaczIb::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize) {
        queryMem->setGeometry(Panel1->rect().marginsRemoved(kQueryMemMargins));
        ZapytajBtn->move(Panel1->width() - kQueryMemMargins.right() + kZapytajBtnInStrip, ZapytajBtn->y());
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLaczIb::keyPressEvent(QKeyEvent* event)
{
    // A main window does not close on Escape, as a dialog would.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
