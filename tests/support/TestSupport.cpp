#include "support/TestSupport.h"

#include "gui/common/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace testing {

DialogScript::DialogScript(std::deque<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
{
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
    timer_.start();
}

DialogScript::~DialogScript() = default;

std::vector<SeenBox> DialogScript::seen(const QString& objectName) const
{
    std::vector<SeenBox> out;
    for (const SeenBox& b : seen_)
        if (b.objectName == objectName)
            out.push_back(b);
    return out;
}

void DialogScript::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // Boxes live on the stack, so a new one may reuse an old one's address:
    // mark each one answered instead of remembering pointers.
    if (!modal || modal->property("answeredByScript").toBool())
        return;
    modal->setProperty("answeredByScript", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        SeenBox seen;
        seen.objectName = box->objectName();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        seen_.push_back(seen);
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr;
        if (!button)
            button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                          : box->buttons().value(0);
        // Clicked later so that the box's own event loop is running. A box
        // that is kept and shown again is a new box to answer once closed.
        QTimer::singleShot(0, button, [button, box] {
            button->click();
            if (!box->isVisible())
                box->setProperty("answeredByScript", false);
        });
    } else if (other_) {
        QTimer::singleShot(0, modal, [this, modal] { other_(modal); });
    }
}

int runTests(QObject& test, int argc, char** argv)
{
    return runTestsUnder<Bibl::Startup>(test, argc, argv);
}

} // namespace testing
