#pragma once
// What the window tests share: a main() that starts the tool as the program
// does, answering the real modal dialogs; and what every test shares
// (Fixtures.h).
#include "support/Fixtures.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace testing {

// A modal box as the user saw it.
struct SeenBox {
    QString objectName; // "Notice", "Question", "ErrorReporter", "VersionDialog", ...
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Answers the modal message boxes that open while it lives, in order: each
// gets the next answer (OK / the default when the queue is empty) and is
// recorded. Polls the active modal widget; every wait is bounded.
class DialogScript : public QObject {
public:
    explicit DialogScript(std::deque<QMessageBox::StandardButton> answers = {});
    ~DialogScript() override;
    const std::vector<SeenBox>& seen() const { return seen_; }
    // The boxes of one kind ("Notice", "ErrorReporter", ...).
    std::vector<SeenBox> seen(const QString& objectName) const;
    // Also answers a non-message-box modal dialog (a file dialog) with this
    // function; it gets the dialog and must close it.
    void setOtherDialogHandler(std::function<void(QWidget*)> handler) { other_ = std::move(handler); }

private:
    void poll();
    std::deque<QMessageBox::StandardButton> answers_;
    std::vector<SeenBox> seen_;
    QTimer timer_;
    std::function<void(QWidget*)> other_;
};

// Lets the event loop run until the operation the window started has had
// its outcome, for at most timeoutMs; false when it has not by then.
template <class Window>
bool waitForOutcome(const Window& window, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&] { return !window.Waiting(); }, timeoutMs);
}

// Starts the process the way the program does (Bibl::Startup), with the
// per-user folder in a fresh temporary folder; then runs the QtTest object.
int runTests(QObject& test, int argc, char** argv);

} // namespace testing

#define LACZIB_TEST_MAIN(TestClass) LACZIB_TEST_MAIN_WITH(testing::runTests, TestClass)
