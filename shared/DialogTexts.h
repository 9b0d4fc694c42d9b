#pragma once
// Polish texts for the toolkit's own dialogs and buttons, installed once at
// start-up for the whole process.
namespace Bibl {
void InstallDialogTexts();
}
