// The tool's notices: each one a modal box titled "Informacja" with its own
// text, sized and centred for that text, one OK button with the system's
// label, closed by Enter and by Escape, however many an owner shows and
// also when one is raised while another is still up.
#include "support/TestSupport.h"

#include "gui/common/DialogTexts.h"
#include "gui/common/Notice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// A notice as it stood while up.
struct Shown {
    QPointer<QMessageBox> box;
    bool modal = false;
    QString title;
    QString text;
    QStringList buttons;
    QRect geometry;
};

Shown look(QMessageBox* box)
{
    Shown s;
    s.box = box;
    s.modal = box->isModal() && QApplication::activeModalWidget() == box;
    s.title = box->windowTitle();
    s.text = box->text();
    for (QAbstractButton* b : box->buttons())
        s.buttons << b->text();
    s.geometry = box->geometry();
    return s;
}

// Once the next notice is up (in its own wait), notes how it stands, runs
// inside (which may show a notice of its own) and presses key on it.
void whenUp(std::vector<Shown>& seen, Qt::Key key, std::function<void()> inside = {})
{
    QTimer::singleShot(0, qApp, [&seen, key, inside] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return; // Nothing to close: the test's own check fails, never hangs.
        seen.push_back(look(box));
        if (inside)
            inside();
        QTest::keyClick(box, key);
    });
}

} // namespace

class TestNotice : public QObject {
    Q_OBJECT
private slots:
    void everyNoticeStandsAlone_data()
    {
        QTest::addColumn<Qt::Key>("firstKey");
        QTest::addColumn<Qt::Key>("otherKey");
        QTest::newRow("Enter, then Escape") << Qt::Key_Return << Qt::Key_Escape;
        QTest::newRow("Escape, then Enter") << Qt::Key_Escape << Qt::Key_Enter;
    }

    // A short text, a long one, the short one again.
    void everyNoticeStandsAlone()
    {
        QFETCH(Qt::Key, firstKey);
        QFETCH(Qt::Key, otherKey);
        QDialog owner;
        owner.setGeometry(100, 80, 717, 435);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        const QString shortText = QStringLiteral("Baza odłączona");
        const QString longText = QStringLiteral("OK. Łączenie się powiodło, a ten tekst jest znacznie dłuższy\n"
                                                "i ma drugi wiersz");
        std::vector<Shown> seen;
        whenUp(seen, firstKey);
        Bibl::showNotice(&owner, shortText);
        whenUp(seen, otherKey);
        Bibl::showNotice(&owner, longText);
        whenUp(seen, firstKey);
        Bibl::showNotice(&owner, shortText);
        QCOMPARE(seen.size(), size_t(3));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        checkNotices(seen, owner);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(seen[0].text, shortText);
        QCOMPARE(seen[1].text, longText);
        QCOMPARE(seen[2].text, shortText);
        QVERIFY(seen[1].geometry.width() > seen[0].geometry.width());
        QVERIFY(seen[1].geometry.height() > seen[0].geometry.height());
        QCOMPARE(seen[2].geometry, seen[0].geometry);
        // The owner keeps the box of a text and shows it again.
        QVERIFY(seen[0].box);
        QCOMPARE(seen[2].box, seen[0].box);
    }

    // Past the boxes an owner keeps, a new text is shown by one of them,
    // sized for it.
    void moreTextsThanKeptBoxes()
    {
        QDialog owner;
        owner.setGeometry(100, 80, 717, 435);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        std::vector<Shown> seen;
        const QStringList texts{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("ccc"), QStringLiteral("dddd"),
                                QStringLiteral("Znacznie dłuższy tekst piątego komunikatu,\nw dwóch wierszach"),
                                QStringLiteral("a")};
        for (const QString& text : texts) {
            whenUp(seen, Qt::Key_Escape);
            Bibl::showNotice(&owner, text);
        }
        QCOMPARE(seen.size(), size_t(texts.size()));
        checkNotices(seen, owner);
        if (QTest::currentTestFailed())
            return;
        for (std::size_t i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i].text, texts[qsizetype(i)]);
        QVERIFY(seen[4].geometry.width() > seen[3].geometry.width());
        QVERIFY(seen[4].geometry.height() > seen[3].geometry.height());
        QCOMPARE(owner.findChildren<QMessageBox*>(QStringLiteral("Notice")).size(), qsizetype(4));
        QCOMPARE(seen[5].geometry.size(), seen[0].geometry.size());
    }

    // A notice raised while the owner's box is up (from the event loop of
    // its wait) shows in a box of its own, and each one closes on its key.
    void aNoticeWhileOneIsUp()
    {
        QDialog owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        std::vector<Shown> seen;
        whenUp(seen, Qt::Key_Return, [&] {
            whenUp(seen, Qt::Key_Escape);
            Bibl::showNotice(&owner, QStringLiteral("pierwsza"));
        });
        Bibl::showNotice(&owner, QStringLiteral("pierwsza"));
        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(seen[0].text, QStringLiteral("pierwsza"));
        QCOMPARE(seen[1].text, QStringLiteral("pierwsza"));
        QVERIFY(seen[1].box != seen[0].box);
        checkNotices(seen, owner);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // And the owner's box serves the next notice again.
        whenUp(seen, Qt::Key_Escape);
        Bibl::showNotice(&owner, QStringLiteral("pierwsza"));
        QCOMPARE(seen.size(), size_t(3));
        QCOMPARE(seen[2].text, QStringLiteral("pierwsza"));
        QCOMPARE(seen[2].box, seen[0].box);
    }

private:
    // Each one modal while up, titled, with the system's OK, centred over
    // the owner for its own size, and closed.
    static void checkNotices(const std::vector<Shown>& seen, const QWidget& owner)
    {
        const QStringList ok{Bibl::systemButtonText(QMessageBox::Ok)};
        for (const Shown& s : seen) {
            QVERIFY(s.modal);
            QCOMPARE(s.title, QStringLiteral("Informacja"));
            QCOMPARE(s.buttons, ok);
            QVERIFY2((s.geometry.center() - owner.geometry().center()).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1,%2").arg(s.geometry.center().x()).arg(s.geometry.center().y())));
            QVERIFY(!s.box || !s.box->isVisible());
        }
    }
};

LACZIB_TEST_MAIN(TestNotice)
#include "tst_notice.moc"
