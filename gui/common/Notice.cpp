#include "gui/common/Notice.h"

#include "gui/common/DialogTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <memory>

namespace Bibl {

namespace {

// The notices stand for the system's own message boxes, whose buttons the
// system labels in the user's language; the Polish texts that replace Qt's
// dialog texts are not theirs. The texts are set once here, so they show
// even though the table answers for every other message box.
void useSystemButtonTexts(QMessageBox& box)
{
    for (QAbstractButton* button : box.buttons())
        button->setText(systemButtonText(box.standardButton(button)));
}

} // namespace

void showNotice(QWidget* owner, const QString& text)
{
    // One box per owner, built at its first notice and shown again for each
    // later one: building it (its widgets and their polish, the system's
    // button text, and on X its native window) cost more than showing it.
    // Qt sizes and centres the box anew at every showing, for the new text.
    // A notice raised while the owner's box is still up, from the event loop
    // of its wait, gets a box of its own.
    const QString name = QStringLiteral("Notice");
    QMessageBox* box = owner ? owner->findChild<QMessageBox*>(name, Qt::FindDirectChildrenOnly) : nullptr;
    std::unique_ptr<QMessageBox> ownBox;
    if (!box || box->isVisible()) {
        auto* made = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Informacja"), text, QMessageBox::Ok, owner);
        made->setObjectName(name);
        useSystemButtonTexts(*made);
        if (!owner || box)
            ownBox.reset(made);
        box = made;
    } else {
        box->setText(text);
    }
    box->exec();
}

bool askYesNo(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Potwierdzenie"), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("Question"));
    useSystemButtonTexts(box);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace Bibl
