#pragma once
// Shared folders, path rules and start-up steps of the tool.
#include <QString>
#include <QStringList>

namespace Bibl {

// The data-folder name, relative (no leading or trailing separator).
extern QString AppFolderName;

// The name AppFolderName gets at start-up and again when the window is made:
// the suite's per-user folder.
QString meridoFolderName();

// Where the tool finds its folders, its connection settings and the
// Firebird client library in one run. The program takes them from the
// system once (ofThisProgram); a test gives its own folders instead.
struct Places {
    // The executable's folder.
    QString programDir;
    // The per-user (roaming) and all-users application-data folders; empty
    // when the system gives none, and the program folder stands in.
    QString userRoot;
    QString commonRoot;
    // The settings file of the connection parameters.
    QString connectionSettingsPath;
    // The client library's file names, tried in turn by its first load.
    QStringList clientLibraries;
    // Statements go through the client's object interface when it has one
    // (Firebird 3 and later); false keeps every call on the C API, as with
    // older clients.
    bool clientObjectInterface = true;

    // The running program's own: its executable's folder, the platform's
    // application-data folders (%APPDATA% and %ProgramData% on Windows,
    // $XDG_CONFIG_HOME or ~/.config and /var/lib elsewhere), polaczenie.ini
    // beside the executable, the client library's usual names.
    static Places ofThisProgram();

    // The program folder, with a trailing separator.
    QString ProgramFolder() const;

    // The per-user data folder for sub (AppFolderName when empty), created
    // when missing, with a trailing separator. Falls back to the program
    // folder.
    QString UserDataFolder(const QString& sub = QString()) const;

    // The all-users application-data folder without a trailing separator,
    // or the program folder (with one) when there is none.
    QString CommonDataFolder() const;
};

// The text with every double quote removed.
QString StripQuotes(const QString& text);

// Appends one native separator unless the text already ends with one; an
// empty text becomes a single separator.
QString includeTrailingPathDelimiter(const QString& text);

// The trailing separator rule for a database path. A path on a server
// ("host:path", "host/port:path", "[IPv6]:path", "inet://host/path", split
// where the Firebird client splits it) gets the separator its server-side
// part already uses: a backslash after a drive letter or when its first
// separator is one, otherwise a slash; nothing when that part ends with
// either. A path on this machine follows includeTrailingPathDelimiter.
// Double quotes are not looked at, since the client never gets them.
QString includeTrailingDatabasePathDelimiter(const QString& databasePath);

// The position of the first control character (C0, DEL or C1) in text;
// -1 when there is none.
qsizetype firstControlCharacter(const QString& text);

// The application title the toolkit would derive from the executable's path:
// file name without folder, cut at the first full stop, the rest lower case.
QString applicationTitle(const QString& executablePath);

// Start-up steps run once before the application object is created, and the
// matching finalisation after it is gone; the start-up (CoreStartup.h) runs
// them.
void Initialization();
void Finalization();

} // namespace Bibl
