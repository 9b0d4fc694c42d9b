#pragma once
// Polish texts for the toolkit's own dialogs and buttons, installed once at
// start-up for the whole process.
#include <QMessageBox>
#include <QString>

#include <span>

namespace Bibl {

// One row of the dialog text table: the English text of the classic
// toolkit this tool's texts were first written for, and what the user reads
// instead. Rows keep their order and numbers so that a row can be named.
struct DialogTextRow {
    int number;
    const char* group;
    const char* english;
    const char* polish;
};

// A text Qt asks its translators for (context and source text, exactly as
// Qt 6 passes them to QCoreApplication::translate) and the row whose Polish
// text it gets.
struct QtDialogText {
    const char* context;
    const char* source;
    int row;
};

std::span<const DialogTextRow> DialogTextTable();
std::span<const QtDialogText> QtDialogTexts();

// Installs the table as the application's first-asked translator and, on a
// Polish system, Qt's own Polish catalogue beneath it for every text the
// table leaves out. Needs the application object; a second call does nothing.
void InstallDialogTexts();

// The text Qt gives a standard button without the table: its own text in
// the system's language. The tool's notices stand for the system's message
// boxes, whose buttons the system labels, so they use this.
QString SystemButtonText(QMessageBox::StandardButton button);

} // namespace Bibl
