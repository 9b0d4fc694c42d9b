#pragma once
// The application-wide error reporter: every exception that escapes a command
// handler ends here, is shown with its own message, and the tool runs on.
#include <QApplication>
#include <QString>
#include <exception>

class QWidget;

namespace Bibl {

// Shows the error's message in the one error dialog (modal, owned by the
// active window).
void reportException(const std::exception_ptr& error);

// Runs a handler; what escapes it goes to the reporter. Used for every
// connect() of a command and for the creation handler.
template <class F>
void guarded(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        reportException(std::current_exception());
    }
}

// Wraps a member handler for connect(): connect(btn, &QPushButton::clicked, this, guard(this, &T::Click)).
template <class T, class... Args>
auto guard(T* object, void (T::*method)(Args...))
{
    return [object, method](Args... args) { guarded([&] { (object->*method)(args...); }); };
}

// The application object: also reports what escapes an event handler.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Bibl
