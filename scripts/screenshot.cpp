// Opens the tool's real window on one page, writes what it shows as a PNG,
// and names on stderr every control that overlaps a sibling or whose text
// does not fit. Built and run by scripts/screenshots.sh.
//
//   screenshot PAGE OUT.png      PAGE: 0 = "Testuj", 1 = "Ping"
#include "gui/common/Startup.h"
#include "gui/window/laczib_u.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

int problems = 0;

void report(const QString& what)
{
    std::fprintf(stderr, "layout: %s\n", qPrintable(what));
    ++problems;
}

void checkTextFits(QWidget* w)
{
    if (!w->isVisibleTo(w->window()))
        return;
    const QFontMetrics fm(w->font());
    QString text;
    QSize room = w->size();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        text = b->text().remove(QLatin1Char('&'));
        room -= QSize(8, 4); // the button's frame and the space the style keeps inside it
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        text = l->text();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        text = e->text();
        room -= QSize(6, 4);
    } else {
        return;
    }
    // A label that wraps its words has the room's width to fill.
    const auto* wrapping = qobject_cast<QLabel*>(w);
    const bool wraps = wrapping && wrapping->wordWrap();
    const QRect need = fm.boundingRect(QRect(QPoint(0, 0), QSize(wraps ? room.width() : 100000, 100000)),
                                       Qt::AlignLeft | Qt::AlignTop | (wraps ? Qt::TextWordWrap : 0), text);
    if (need.width() > room.width() || need.height() > room.height())
        report(QStringLiteral("%1: text needs %2x%3, has %4x%5")
                   .arg(w->objectName())
                   .arg(need.width())
                   .arg(need.height())
                   .arg(room.width())
                   .arg(room.height()));
}

void checkOverlaps(QWidget* parent)
{
    QList<QWidget*> kids;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisibleTo(parent) && !w->isWindow())
            kids << w;
    for (int i = 0; i < kids.size(); ++i) {
        if (!parent->rect().contains(kids[i]->geometry()) && !kids[i]->objectName().startsWith(QLatin1String("qt_")))
            report(QStringLiteral("%1 sticks out of %2").arg(kids[i]->objectName(), parent->objectName()));
        for (int j = i + 1; j < kids.size(); ++j)
            if (kids[i]->geometry().intersects(kids[j]->geometry()) && !kids[i]->objectName().startsWith(QLatin1String("qt_"))
                && !kids[j]->objectName().startsWith(QLatin1String("qt_")))
                report(QStringLiteral("%1 overlaps %2").arg(kids[i]->objectName(), kids[j]->objectName()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE OUT.png\n", argv[0]);
        return 2;
    }
    int rc = 0;
    {
        Bibl::Startup startup(argc, argv);
        // A throwaway profile: the picture shows the window as a new user
        // sees it.
        QTemporaryDir home;
        Bibl::Places places = Bibl::Places::ofThisProgram();
        places.userRoot = home.path();
        TfrmLaczIb w(places);
        w.PageControl2->setCurrentIndex(QString::fromLocal8Bit(argv[1]).toInt());
        w.show();
        if (!QTest::qWaitForWindowExposed(&w, 10000))
            return 1;
        QTest::qWait(300);
        if (w.PageControl2->currentWidget() == w.TabSheet3) {
            // A failed diagnosis: nothing listens on port 1 of loopback.
            w.fned->setText(QStringLiteral("127.0.0.1/1:C:\\Bazy\\subst_wsk_roze.fb"));
            w.DiagnozujBtn->click();
            if (!QTest::qWaitFor([&w] { return w.DiagnozujBtn->isEnabled(); }, 30000))
                return 1;
        }
        const auto checkAll = [&w] {
            for (QWidget* c : w.findChildren<QWidget*>())
                if (!c->objectName().isEmpty())
                    checkTextFits(c);
            for (QWidget* c : {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.Panel1),
                               static_cast<QWidget*>(w.Panel4), static_cast<QWidget*>(w.TabSheet1),
                               static_cast<QWidget*>(w.TabSheet2)})
                checkOverlaps(c);
        };
        // Enlarged first, then back at the designed size for the picture.
        const QSize designed = w.size();
        const int fromRight = designed.width() - w.Button3->geometry().right();
        const int pageRight = designed.width() - w.PageControl2->geometry().right();
        w.resize(designed * 3 / 2);
        QTest::qWait(200);
        checkAll();
        if (w.width() - w.Button3->geometry().right() != fromRight
            || w.width() - w.PageControl2->geometry().right() != pageRight)
            report(QStringLiteral("the right-hand buttons or the page control did not follow the right edge"));
        w.resize(designed);
        QTest::qWait(200);
        checkAll();
        std::fprintf(stderr, "window %dx%d logical, device pixel ratio %.2f, font %s %gpt (%dpx)\n", w.width(),
                     w.height(), w.devicePixelRatioF(), qPrintable(QFontInfo(w.font()).family()),
                     w.font().pointSizeF(), QFontInfo(w.font()).pixelSize());
        if (!w.grab().save(QString::fromLocal8Bit(argv[2])))
            rc = 1;
    }
    return rc != 0 ? rc : (problems ? 3 : 0);
}
