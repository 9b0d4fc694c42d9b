/*
 * Shows modal Polish message boxes, a notice and a yes/no question, and keeps the wait cursor
 * while a BusyCursor object lives.
 */
#include "shared/Notice.h"

#include <QApplication>
#include <QMessageBox>

namespace Bibl {

void ShowNotice(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Informacja"), text, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("Notice"));
    box.exec();
}

bool AskYesNo(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Potwierdzenie"), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("Question"));
    box.setDefaultButton(QMessageBox::Yes);
    // Any answer but Yes, including closing the box, gives false.
    return box.exec() == QMessageBox::Yes;
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    // Qt stacks override cursors, so nested BusyCursors restore in turn.
    QApplication::restoreOverrideCursor();
}

} // namespace Bibl
