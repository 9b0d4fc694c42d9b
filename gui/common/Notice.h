#pragma once
// The tool's plain notices: modal message boxes owned by the main window,
// with a Polish text, no icon, and one OK button (Yes and No for a question).
#include <QString>

class QWidget;

namespace Bibl {

// Caption "Informacja", one OK button.
void showNotice(QWidget* owner, const QString& text);

// Caption "Potwierdzenie", buttons Yes and No; true for Yes.
bool askYesNo(QWidget* owner, const QString& text);

// Shows the busy cursor for as long as it lives (the window waits on a
// blocking call meanwhile).
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace Bibl
