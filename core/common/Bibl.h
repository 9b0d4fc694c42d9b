#pragma once
// Shared folders, path rules and start-up steps of the tool.
#include <QString>

namespace Bibl {

// The data-folder name, relative (no leading or trailing separator).
extern QString AppFolderName;

// The name AppFolderName gets at start-up and again when the window is made:
// the suite's per-user folder.
QString meridoFolderName();

// The executable's folder, with a trailing separator.
QString ProgramFolder();

// The per-user data folder for sub (AppFolderName when empty), created when
// missing, with a trailing separator. Falls back to the program folder.
QString UserDataFolder(const QString& sub = QString());

// The all-users application-data folder without a trailing separator, or the
// program folder (with one) when it cannot be had.
QString CommonDataFolder();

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
// matching finalisation after the message loop ends. The Polish dialog texts
// (DialogTexts.h) follow right after the application object exists, since
// Qt installs translators only into a running application.
void Initialization();
void Finalization();

// Where the all-users folder lives; tests point it at a temporary folder.
// Empty means the platform's own (see CommonDataFolder).
void SetCommonDataRootForTesting(const QString& root);

} // namespace Bibl
