#include "gui/common/DialogTexts.h"

#include <QPushButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <iterator>

namespace Bibl {

namespace {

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

// The whole table, in the order the tool has always installed it. The two
// button groups stay separate rows even where their English agrees (8 and
// 32, 13 and 38): their Polish differs in the accelerator.
constexpr DialogTextRow kRows[] = {
    {1, "message dialog caption", "Warning", "Ostrzeżenie"},
    {2, "message dialog caption", "Error", "Błąd"},
    {3, "message dialog caption", "Information", "Informacja"},
    {4, "message dialog caption", "Confirm", "Pytanie"},
    {5, "message dialog button", "&Yes", "&Tak"},
    {6, "message dialog button", "&No", "&Nie"},
    {7, "message dialog button", "OK", "&OK"},
    {8, "message dialog button", "Cancel", "&Anuluj"},
    {9, "message dialog button", "&Help", "&Pomoc"},
    {10, "message dialog help text", "No help available", "Pomoc niedostępna"},
    {11, "message dialog help caption", "Help", "Pomoc"},
    {12, "message dialog button", "&Abort", "Pr&zerwij"},
    {13, "message dialog button", "&Retry", "Powtó&rz"},
    {14, "message dialog button", "&Ignore", "&Ignoruj"},
    {15, "message dialog button", "&All", "&Wszystko"},
    {16, "message dialog button", "N&o to All", "N&ie wszyst."},
    {17, "message dialog button", "Yes to &All", "&Tak wszyst."},
    {18, "tab control error", "Tab index out of bounds", "Numer zakładki spoza zakresu"},
    {19, "tab control error", "Tab position incompatible with current tab style",
     "Pozycja zakładki niezgodna z bieżącym stylem zakładki"},
    {20, "tab control error", "Tab style incompatible with current tab position",
     "Styl zakładki niezgodny z bieżącą pozycją zakładki"},
    {21, "image error", "Bitmap image is not valid", "Obraz bitmapy nie jest poprawny"},
    {22, "image error", "Icon image is not valid", "Obraz ikony nie jest poprawny"},
    {23, "image error", "Metafile is not valid", "Metaplik jest niepoprawny"},
    {24, "image error", "Invalid pixel format", "Niepoprawny format w pikselach"},
    {25, "image error", "Invalid image", "Niepoprawny obraz"},
    {26, "directory dialog", "Select Directory", "Wybierz katalog"},
    {27, "directory dialog", "Directory &Name:", "Nazwa katalogu:"},
    {28, "directory dialog", "D&rives:", "Napędy:"},
    {29, "directory dialog", "&Directories:", "&Katalogi:"},
    {30, "directory dialog", "&Files: (*.*)", "&Pliki: (*.*)"},
    {31, "directory dialog", "Ne&twork...", "S&ieć..."},
    {32, "standard button caption", "Cancel", "Anuluj"},
    {33, "standard button caption", "&Yes", "&Tak"},
    {34, "standard button caption", "&No", "&Nie"},
    {35, "standard button caption", "&Help", "&Pomoc"},
    {36, "standard button caption", "&Close", "&Zamknij"},
    {37, "standard button caption", "&Ignore", "&Ignoruj"},
    {38, "standard button caption", "&Retry", "&Powtórz"},
    {39, "standard button caption", "Abort", "Przerwij"},
    {40, "standard button caption", "&All", "&Wszystko"},
};
static_assert(std::size(kRows) == 40);

// Where each row shows up in Qt 6.4 (the contexts and source texts its own
// code passes to QCoreApplication::translate).
//
// Qt labels the buttons of QMessageBox and QDialogButtonBox alike through
// the platform theme ("QPlatformTheme"; "QGnomeTheme" on a GNOME desktop),
// so those are the message dialog buttons. Qt's stand-alone buttons with
// texts of their own - the cancel button of QProgressDialog and the Cancel
// and Help buttons of QWizard - are the standard button captions. That is
// the one place Qt keeps the two groups apart, and there "Cancel" gets
// "&Anuluj" in a message box and "Anuluj" on a progress dialog.
//
// Rows with no counterpart in Qt, and why:
//  1-4   Qt's message boxes have no caption of their own: the caller always
//        gives one (the tool's question says "Potwierdzenie" itself).
//  10-11 Qt's Help button only emits helpRequested(); Qt has no help lookup
//        that could report missing help, nor a caption for it.
//  15,40 Qt has no "All" button (only "Yes to All" and "No to All").
//  18-20 QTabWidget and QTabBar ignore an index out of range, and any tab
//        position goes with any tab shape: there is no error to show.
//  21-24 Qt does not tell image kinds or pixel formats apart in its errors;
//        every undecodable picture gets the one text of row 25.
//  28    Qt's file dialog has no drive list (drives are entries of the
//        "Computer" place), so there is no label for it.
//  30    The nearest text, "All Files (*)", is a name filter that the dialog
//        also parses: "(*.*)" would hide every file without an extension.
//  31    Qt's file dialog has no network button.
//  33,34,37 Qt's only Yes, No and Ignore are the message box ones (rows 5,
//        6 and 14), whose Polish is the same.
//  38,39 Qt's only Retry and Abort are the message box ones: they get rows
//        13 and 12, the accelerators a message box has always shown.
// QPlatformTheme's "Close" has no message dialog row, so the standard button
// caption of row 36 serves it.
constexpr QtDialogText kQtTexts[] = {
    {"QPlatformTheme", "&Yes", 5},
    {"QPlatformTheme", "&No", 6},
    {"QPlatformTheme", "OK", 7},
    {"QGnomeTheme", "&OK", 7},
    // The default button of the old QMessageBox::information(...) calls.
    {"QDialogButtonBox", "OK", 7},
    {"QErrorMessage", "&OK", 7},
    {"QPlatformTheme", "Cancel", 8},
    {"QGnomeTheme", "&Cancel", 8},
    {"QPlatformTheme", "Help", 9},
    {"QPlatformTheme", "Abort", 12},
    {"QPlatformTheme", "Retry", 13},
    {"QPlatformTheme", "Ignore", 14},
    {"QPlatformTheme", "N&o to All", 16},
    {"QPlatformTheme", "Yes to &All", 17},
    {"QImageReader", "Unable to read image data", 25},
    // The file dialog when it picks a folder: its default caption, the
    // label of the name box, and the folder box it browses with.
    {"QFileDialog", "Find Directory", 26},
    {"QFileDialog", "Directory:", 27},
    {"QFileDialog", "Look in:", 29},
    {"QProgressDialog", "Cancel", 32},
    {"QWizard", "Cancel", 32},
    {"QWizard", "&Help", 35},
    {"QPlatformTheme", "Close", 36},
    {"QGnomeTheme", "&Close", 36},
};

// While positive on this thread the table answers nothing, so Qt's own
// text (or its own catalogue's) shows through.
thread_local int tableBypass = 0;

struct TableBypass {
    TableBypass() { ++tableBypass; }
    ~TableBypass() { --tableBypass; }
    TableBypass(const TableBypass&) = delete;
    TableBypass& operator=(const TableBypass&) = delete;
};

class DialogTextTranslator : public QTranslator {
public:
    explicit DialogTextTranslator(QObject* parent) : QTranslator(parent)
    {
        setObjectName(QStringLiteral("DialogTexts"));
        for (const QtDialogText& t : kQtTexts)
            texts_.insert(key(t.context, t.source), QString::fromUtf8(kRows[t.row - 1].polish));
    }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int /*n*/) const override
    {
        // A disambiguation names another meaning of the same words.
        if (tableBypass > 0 || !context || !sourceText || (disambiguation && *disambiguation))
            return {};
        return texts_.value(key(context, sourceText));
    }

    bool isEmpty() const override { return false; }

private:
    static QByteArray key(const char* context, const char* source)
    {
        QByteArray k(context);
        k += '\0';
        k += source;
        return k;
    }

    QHash<QByteArray, QString> texts_;
};

} // namespace

void installDialogTexts()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QTranslator*>(QStringLiteral("DialogTexts"), Qt::FindDirectChildrenOnly))
        return;
    // Qt asks the translator installed last first: the catalogue goes in
    // before the table so that the table's rows win.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::Polish) {
        auto* catalogue = new QTranslator(app);
        if (catalogue->load(system, QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(catalogue);
        else
            delete catalogue; // Not installed with Qt: its texts stay English.
    }
    QCoreApplication::installTranslator(new DialogTextTranslator(app));
}

QString systemButtonText(QMessageBox::StandardButton button)
{
    TableBypass bypass;
    // Qt keeps the texts with the platform theme, reachable only through a
    // button box.
    QDialogButtonBox box(QDialogButtonBox::StandardButtons(static_cast<int>(button)));
    QPushButton* b = box.button(static_cast<QDialogButtonBox::StandardButton>(button));
    return b ? b->text() : QString();
}

} // namespace Bibl
