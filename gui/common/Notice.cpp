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

// How many notice boxes an owner keeps: the window has a few notices of
// fixed texts; a text beyond them reuses a kept box.
constexpr qsizetype kKeptNotices = 4;

} // namespace

void showNotice(QWidget* owner, const QString& text)
{
    // The owner keeps a box for each text, built at its first showing and
    // shown again for the next: building a box (its widgets and their
    // polish, the system's button text, and on X its native window) costs
    // more than showing it, and a box whose text stays needs no new layout.
    // Qt sizes and centres the box anew at every showing. A notice raised
    // while all of them are up, from the event loop of one's wait, gets a
    // box of its own.
    const QString name = QStringLiteral("Notice");
    const QList<QMessageBox*> kept =
        owner ? owner->findChildren<QMessageBox*>(name, Qt::FindDirectChildrenOnly) : QList<QMessageBox*>();
    QMessageBox* box = nullptr;
    QMessageBox* spare = nullptr;
    for (QMessageBox* b : kept) {
        if (b->isVisible())
            continue;
        if (b->text() == text) {
            box = b;
            break;
        }
        if (!spare)
            spare = b;
    }
    std::unique_ptr<QMessageBox> ownBox;
    if (!box && spare && kept.size() >= kKeptNotices) {
        box = spare;
        box->setText(text);
    } else if (!box) {
        box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Informacja"), text, QMessageBox::Ok, owner);
        box->setObjectName(name);
        useSystemButtonTexts(*box);
        if (!owner || kept.size() >= kKeptNotices)
            ownBox.reset(box);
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
