#include "gui/window/laczib_u.h"

#include "core/common/Bibl.h"
#include "gui/common/ErrorReporter.h"
#include "gui/common/Notice.h"
#include "gui/widgets/FolderIcon.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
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
    Bibl::BusyCursor busy;
    baza.Close();
}

// ----------------------------------------------------------------- connection

void TfrmLaczIb::Button3Click()
{
    {
        Bibl::BusyCursor busy;
        baza.Close();
    }
    if (!fned->text().contains(QLatin1Char('.'))) {
        // The question names the file that is really appended.
        if (Bibl::askYesNo(this, QStringLiteral("Ścieżka do bazy danych nie zawiera nazwy pliku\n"
                                                "dopisać plik \"baza.vosk\"")))
            fned->setText(Bibl::includeTrailingDatabasePathDelimiter(fned->text()) + QStringLiteral("baza.vosk"));
    }
    baza.DatabaseName = Bibl::StripQuotes(fned->text());
    baza.setParams(db::LoadConnectionParams(places_));
    {
        Bibl::BusyCursor busy;
        baza.Open();
    }
    Bibl::showNotice(this, QStringLiteral("OK. Łączenie się powiodło"));
    Button4->setEnabled(true);
    InfoBtn->setEnabled(true);
}

void TfrmLaczIb::Button4Click()
{
    {
        Bibl::BusyCursor busy;
        baza.closeDataSets();
        baza.Close();
    }
    Bibl::showNotice(this, QStringLiteral("Baza odłączona"));
    Button4->setEnabled(false);
}

void TfrmLaczIb::InfoBtnClick()
{
    QString version;
    {
        Bibl::BusyCursor busy;
        version = IBDatabaseInfo1.Version();
    }
    // The toolkit's simple message dialog: application title, one OK
    // button, centred on the screen.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QStringLiteral("Version:") + version,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("VersionDialog"));
    box.exec();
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
