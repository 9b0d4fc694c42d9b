#include "core/common/Bibl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#ifdef Q_OS_WIN
#include <memory>
#include <objbase.h>
#include <shlobj.h>
#endif

namespace Bibl {

QString AppFolderName = QStringLiteral("TALVEN");

namespace {

#ifdef Q_OS_WIN
// The shell allocates the known-folder text; it is released with the task
// allocator once copied.
struct CoTaskMemDeleter {
    void operator()(wchar_t* p) const noexcept { CoTaskMemFree(p); }
};
using CoTaskMemText = std::unique_ptr<wchar_t, CoTaskMemDeleter>;
#endif

// The platform's roaming application-data folder: on Windows the system's
// known folder (created when missing, as the shell does for a new profile);
// $XDG_CONFIG_HOME (else ~/.config) elsewhere. Empty when it cannot be had.
QString roamingAppDataFolder()
{
#ifdef Q_OS_WIN
    wchar_t* raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &raw);
    // The text is released even when the call fails.
    const CoTaskMemText path(raw);
    if (FAILED(hr) || !path)
        return QString();
    return QString::fromWCharArray(path.get());
#else
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home))
        return QString();
    return QDir::cleanPath(home + QStringLiteral("/.config"));
#endif
}

// The all-users application-data folder: the system's special folder on
// Windows (not created: it exists on every installation); on other systems
// /var/lib, where shared databases of services usually live.
QString commonAppDataFolder()
{
#ifdef Q_OS_WIN
    wchar_t path[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE))
        return QString();
    return QString::fromWCharArray(path);
#else
    return QStringLiteral("/var/lib");
#endif
}

} // namespace

QString includeTrailingPathDelimiter(const QString& text)
{
    const QChar sep = QDir::separator();
    if (text.endsWith(sep))
        return text;
    return text + sep;
}

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Where the file's path on the server begins in a database path, split as
// the Firebird client splits it; -1 for a path on this machine.
qsizetype serverPathStart(const QString& path)
{
    static const QRegularExpression protocol(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)://"));
    const QRegularExpressionMatch url = protocol.match(path);
    if (url.hasMatch()) {
        const qsizetype rest = url.capturedEnd();
        // xnet:// names no host; the others name one up to the next slash.
        if (url.captured(1).compare(QLatin1String("xnet"), Qt::CaseInsensitive) == 0)
            return rest;
        const qsizetype slash = path.indexOf(QLatin1Char('/'), rest);
        return slash > rest ? slash + 1 : rest;
    }
    qsizetype from = 0;
    if (path.startsWith(QLatin1Char('['))) {
        // An IPv6 address holds colons of its own.
        from = path.indexOf(QLatin1Char(']'));
        if (from < 0)
            return -1;
    }
    const qsizetype colon = path.indexOf(QLatin1Char(':'), from);
    // The client takes no host from a leading colon, nor one with no path
    // after it.
    if (colon <= 0 || colon == path.size() - 1)
        return -1;
#ifdef Q_OS_WIN
    // There, one letter before the colon is a drive of this machine.
    if (colon == 1 && isAsciiLetter(path.front()))
        return -1;
#endif
    return colon + 1;
}

} // namespace

QString includeTrailingDatabasePathDelimiter(const QString& databasePath)
{
    const QString path = StripQuotes(databasePath);
    const qsizetype start = serverPathStart(path);
    if (start < 0)
        return includeTrailingPathDelimiter(databasePath);
    // The server may be Windows or not: its path tells which by the
    // separator it already uses.
    const QStringView onServer = QStringView(path).sliced(start);
    const auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    if (!onServer.isEmpty() && isSeparator(onServer.back()))
        return databasePath;
    const auto first = std::find_if(onServer.begin(), onServer.end(), isSeparator);
    if (first != onServer.end())
        return databasePath + *first;
    const bool drive = onServer.size() >= 2 && isAsciiLetter(onServer[0]) && onServer[1] == QLatin1Char(':');
    return databasePath + (drive ? QLatin1Char('\\') : QLatin1Char('/'));
}

qsizetype firstControlCharacter(const QString& text)
{
    const auto found =
        std::find_if(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return found == text.end() ? -1 : found - text.begin();
}

QString StripQuotes(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char('"'));
    return result;
}

namespace {

// The running executable's folder.
QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    QString dir;
#ifdef Q_OS_LINUX
    dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

// The names the Firebird client library goes by on this platform, the
// usual one first.
QStringList clientLibraryNames()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("fbclient.dll"), QStringLiteral("gds32.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libfbclient.dylib"), QStringLiteral("/Library/Frameworks/Firebird.framework/Firebird")};
#else
    return {QStringLiteral("libfbclient.so.2"), QStringLiteral("libfbclient.so"), QStringLiteral("libgds.so.0"),
            QStringLiteral("libgds.so")};
#endif
}

} // namespace

Places Places::ofThisProgram()
{
    Places places;
    places.programDir = QDir::toNativeSeparators(executableFolder());
    places.userRoot = roamingAppDataFolder();
    places.commonRoot = commonAppDataFolder();
    places.connectionSettingsPath = places.ProgramFolder() + QStringLiteral("polaczenie.ini");
    places.clientLibraries = clientLibraryNames();
    return places;
}

QString Places::ProgramFolder() const
{
    return includeTrailingPathDelimiter(programDir);
}

QString Places::UserDataFolder(const QString& sub) const
{
    const QString relative = QDir::toNativeSeparators(sub.isEmpty() ? AppFolderName : sub);
    if (userRoot.isEmpty())
        return ProgramFolder();
    const QString candidate = includeTrailingPathDelimiter(userRoot) + relative;
    // A folder that cannot be created is not reported here: the first write
    // of the settings file into it fails with its own message instead.
    QDir().mkpath(candidate);
    return includeTrailingPathDelimiter(candidate);
}

QString Places::CommonDataFolder() const
{
    if (commonRoot.isEmpty())
        return ProgramFolder();
    return commonRoot;
}

QString applicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString meridoFolderName()
{
    return QDir::toNativeSeparators(QStringLiteral("TALVEN KD/Merido"));
}

void Initialization()
{
    AppFolderName = meridoFolderName();
    // Regional formats are read once and frozen: every later QLocale() is
    // this copy, so a change of the system's settings during the run does
    // not reach the grid.
    QLocale::setDefault(QLocale::system());
}

void Finalization()
{
    AppFolderName.clear();
}

} // namespace Bibl
