#pragma once
// Polish texts for the toolkit's own dialogs and buttons, installed once at
// start-up for the whole process.
#include <QMessageBox>
#include <QString>

namespace Bibl {

// Installs the tool's Polish text table as the application's first-asked translator and, on a
// Polish system, Qt's own Polish catalogue beneath it for every text the
// table leaves out. Needs the application object; a second call does nothing.
void installDialogTexts();

// The text Qt gives a standard button without the table: its own text in
// the system's language. The tool's notices stand for the system's message
// boxes, whose buttons the system labels, so they use this.
QString systemButtonText(QMessageBox::StandardButton button);

} // namespace Bibl
