// The baseline of the start-up figure: a separate Qt Widgets program that
// links nothing of the tool, shows one window and, once its first paint is
// done, prints the moment (CLOCK_MONOTONIC, nanoseconds) and quits. With
// --text the window holds one label and one button with the tool's texts:
// what any window that shows text pays for its fonts.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the paint now under way, and those of the children.
            QTimer::singleShot(0, watched, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(717, 435);
    if (argc > 1 && qstrcmp(argv[1], "--text") == 0) {
        auto* label = new QLabel(QStringLiteral("Ścieżka do bazy, zapis w postaci: IP:katalog_na_serwerze\\plik"), &window);
        label->move(32, 4);
        auto* button = new QPushButton(QStringLiteral("Połącz"), &window);
        button->setGeometry(604, 50, 105, 33);
    }
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}
