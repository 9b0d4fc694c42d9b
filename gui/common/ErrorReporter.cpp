/*
 * Turns any escaped exception into a modal critical message box. reportException picks the text by
 * exception type, and showError gives the box the active modal widget or active window as its
 * parent. TApplication sends exceptions thrown while an event is delivered down the same path.
 */
#include "gui/common/ErrorReporter.h"

#include "core/common/Errors.h"

#include <QMessageBox>

#include <new>

namespace Bibl {

namespace {

void showError(const QString& message)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("ErrorReporter"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

} // namespace

void reportException(const std::exception_ptr& error)
{
    QString message;
    try {
        // Rethrowing is how the exception's type is learned; the first catch clause that matches
        // wins, so the order of the clauses decides the text.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        message = e.message();
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Brak pamięci.");
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Nieznany błąd.");
    }
    showError(message);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
        // Returning false tells Qt the event was not handled, and the event loop carries on.
        return false;
    }
}

} // namespace Bibl
