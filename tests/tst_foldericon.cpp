// The browse button's folder: at every scale and in both states it shows
// the designed pictures (tests/fixtures/folder) pixel for pixel, as the
// button shows them, whatever the tool draws them with.
#include "support/TestSupport.h"

#include "gui/widgets/FolderIcon.h"
#include "gui/window/laczib_u.h"

#include <QTest>

namespace {

// The designed picture as a button shows it (Qt paints from premultiplied
// pixels).
QImage designed(int px, bool greyed)
{
    const QString file = QStringLiteral("%1/folder/folder%2-%3.png")
                             .arg(qEnvironmentVariable("LACZIB_TEST_FIXTURES"),
                                  greyed ? QStringLiteral("-greyed") : QString())
                             .arg(px);
    const QImage image(file);
    if (image.isNull())
        qFatal("missing fixture %s", qPrintable(file));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage shown(const QIcon& icon, int px, QIcon::Mode mode)
{
    return icon.pixmap(QSize(px, px), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestFolderIcon : public QObject {
    Q_OBJECT
private slots:
    void designedPictureAtEveryScale_data()
    {
        QTest::addColumn<int>("px");
        QTest::addColumn<bool>("greyed");
        for (int px : {20, 25, 30, 40, 60})
            for (bool greyed : {false, true})
                QTest::addRow("%d%s", px, greyed ? " greyed" : "") << px << greyed;
    }

    void designedPictureAtEveryScale()
    {
        QFETCH(int, px);
        QFETCH(bool, greyed);
        const QImage want = designed(px, greyed);
        QCOMPARE(folderImage(px, greyed).convertToFormat(QImage::Format_ARGB32_Premultiplied), want);
        // The icon answers each scale with its own picture, not a scaled one.
        QCOMPARE(shown(folderIcon(), px, greyed ? QIcon::Disabled : QIcon::Normal), want);
    }

    // The window's browse button carries it; between the drawn scales the
    // icon scales the next larger picture down, as for any QIcon.
    void theBrowseButtonShowsIt()
    {
        TfrmLaczIb window;
        const QIcon icon = window.OpenBtn->icon();
        QCOMPARE(window.OpenBtn->iconSize(), QSize(20, 20));
        QCOMPARE(shown(icon, 20, QIcon::Normal), designed(20, false));
        QCOMPARE(shown(icon, 20, QIcon::Disabled), designed(20, true));
        QCOMPARE(shown(icon, 30, QIcon::Active), designed(30, false));
        QCOMPARE(shown(icon, 35, QIcon::Normal).size(), QSize(35, 35));
    }
};

LACZIB_TEST_MAIN(TestFolderIcon)
#include "tst_foldericon.moc"
