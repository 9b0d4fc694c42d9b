#include "gui/common/Notice.h"

#include "gui/common/DialogTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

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
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Informacja"), text, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("Notice"));
    useSystemButtonTexts(box);
    box.exec();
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
