// The wait dialog and what else the window shows while an operation runs
// elsewhere: nothing but the cursor and disabled commands for half a second,
// then the dialog counting seconds with "Przerwij"; everything as it was
// afterwards; and the event loop turning throughout.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include "gui/common/WaitIndicator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A window with three commands: one enabled, one disabled on its own, one
// enabled itself but inside a disabled panel.
struct Window {
    QWidget widget;
    QPushButton* enabled = new QPushButton(QStringLiteral("Połącz"), &widget);
    QPushButton* disabled = new QPushButton(QStringLiteral("Rozłącz"), &widget);
    QWidget* panel = new QWidget(&widget);
    QPushButton* inPanel = new QPushButton(QStringLiteral("Info"), panel);

    Window()
    {
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(enabled);
        layout->addWidget(disabled);
        layout->addWidget(panel);
        disabled->setEnabled(false);
        panel->setEnabled(false);
        widget.resize(300, 200);
        widget.show();
    }
    QList<QWidget*> commands() const { return {enabled, disabled, inPanel}; }
    bool allDisabled() const { return !enabled->isEnabled() && !disabled->isEnabled() && !inPanel->isEnabled(); }
    // Each command as it was before the wait.
    bool asBefore() const
    {
        return enabled->isEnabled() && !disabled->isEnabled() && !inPanel->testAttribute(Qt::WA_ForceDisabled);
    }
};

const QString kWhat = QStringLiteral("Łączenie z serwerem 127.0.0.1…");

// The seconds the dialog shows, -1 when its text is not the expected one.
int shownSeconds(const QProgressDialog* dialog)
{
    static const QRegularExpression form(QStringLiteral("^Łączenie z serwerem 127\\.0\\.0\\.1… (\\d+) s$"));
    const QRegularExpressionMatch m = form.match(dialog->labelText());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestWaitIndicator : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(QApplication::overrideCursor() == nullptr); }

    // The measure every test here relies on: it must see a stalled loop,
    // also one stalled right now.
    void theWatchdogSeesAStalledLoop()
    {
        testing::EventLoopWatchdog watchdog(20);
        QTest::qWait(200);
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
        QVERIFY(watchdog.ticks() > 0);
        QThread::msleep(300);
        QVERIFY2(!watchdog.stayedUnder(300), qPrintable(watchdog.describe()));
        QTest::qWait(100);
        QVERIFY2(watchdog.maxGapMs() >= 300, qPrintable(watchdog.describe()));
        watchdog.restart();
        QTest::qWait(100);
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
    }

    void longWaitShowsTheDialogAfterHalfASecondCountingSeconds()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        testing::EventLoopWatchdog watchdog(20);
        int interrupts = 0;
        QElapsedTimer clock;
        clock.start();
        Bibl::WaitIndicator wait(&w.widget, w.commands(), kWhat, [&] { ++interrupts; });

        QVERIFY(w.allDisabled());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QVERIFY(!wait.dialog());

        QVERIFY(QTest::qWaitFor([&] { return wait.dialog() && wait.dialog()->isVisible(); }, 10000));
        QVERIFY2(clock.elapsed() >= Bibl::WaitIndicator::DialogDelayMs,
                 qPrintable(QStringLiteral("shown after %1 ms").arg(clock.elapsed())));
        QProgressDialog* dialog = wait.dialog();
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(dialog->parentWidget(), &w.widget);
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.front()->text(), QStringLiteral("Przerwij"));

        // The count goes up a second at a time, never ahead of the clock.
        std::vector<int> seen{shownSeconds(dialog)};
        QVERIFY2(seen.front() >= 0, qPrintable(dialog->labelText()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int now = shownSeconds(dialog);
                if (now != seen.back())
                    seen.push_back(now);
                return now >= 2 || now < 0;
            },
            15000));
        QStringList counted;
        for (int s : seen)
            counted << QString::number(s);
        QVERIFY2(seen.back() == 2 && std::adjacent_find(seen.begin(), seen.end(), [](int a, int b) {
                                         return b != a + 1;
                                     }) == seen.end(),
                 qPrintable(counted.join(QLatin1Char(' '))));
        QVERIFY(clock.elapsed() >= 2000);
        QVERIFY(w.allDisabled());

        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        QCOMPARE(interrupts, 1);

        wait.finish();
        QVERIFY(w.asBefore());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!wait.dialog());
        const QPointer<QProgressDialog> gone(dialog);
        QVERIFY(QTest::qWaitFor([&] { return gone.isNull(); }, 10000));
        w.panel->setEnabled(true);
        QVERIFY(w.inPanel->isEnabled());
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
    }

    void quickOperationShowsNoDialog()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        testing::EventLoopWatchdog watchdog(20);
        int interrupts = 0;
        Bibl::WaitIndicator wait(&w.widget, w.commands(), kWhat, [&] { ++interrupts; });
        QTest::qWait(300);
        QVERIFY(!wait.dialog());
        wait.finish();
        QVERIFY(w.asBefore());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // Well past the delay: the dialog of a finished wait never comes.
        QTest::qWait(700);
        QVERIFY(!wait.dialog());
        QVERIFY(!w.widget.findChild<QProgressDialog*>());
        QCOMPARE(interrupts, 0);
        QVERIFY2(watchdog.stayedUnder(100), qPrintable(watchdog.describe()));
    }

    // With a quiet stretch, a wait that ends within it changes nothing at
    // all; one that lasts disables the commands and shows the busy cursor
    // once the stretch is over.
    void quietWaitChangesNothingUntilItsDelay()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        {
            Bibl::WaitIndicator quick(&w.widget, w.commands(), kWhat, [] {}, 200);
            QVERIFY(w.asBefore());
            QVERIFY(QApplication::overrideCursor() == nullptr);
            QTest::qWait(50);
            quick.finish();
            QTest::qWait(300);
            QVERIFY(w.asBefore());
            QVERIFY(QApplication::overrideCursor() == nullptr);
        }
        Bibl::WaitIndicator lasting(&w.widget, w.commands(), kWhat, [] {}, 200);
        QVERIFY(w.asBefore());
        QTRY_VERIFY(w.allDisabled());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QVERIFY(!lasting.dialog());
        QTRY_VERIFY(lasting.dialog() != nullptr);
        lasting.finish();
        QVERIFY(w.asBefore());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void destroyingItEndsTheWait()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        QPointer<QProgressDialog> dialog;
        {
            Bibl::WaitIndicator wait(&w.widget, w.commands(), kWhat, [] {});
            QVERIFY(QTest::qWaitFor([&] { return wait.dialog() != nullptr; }, 10000));
            dialog = wait.dialog();
            wait.setText(QStringLiteral("Pobieranie wersji serwera…"));
            QVERIFY2(dialog->labelText().startsWith(QStringLiteral("Pobieranie wersji serwera… ")),
                     qPrintable(dialog->labelText()));
        }
        QVERIFY(w.asBefore());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(dialog.isNull() || !dialog->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000));
    }
};

LACZIB_TEST_MAIN(TestWaitIndicator)

#include "tst_waitindicator.moc"
