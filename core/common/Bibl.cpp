#include "core/common/Bibl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace Bibl {

QString AppFolderName = QStringLiteral("TALVEN");

namespace {

QString commonDataRootOverride;

// The platform's roaming application-data folder: %APPDATA% on Windows,
// $XDG_CONFIG_HOME (else ~/.config) elsewhere. Empty when it cannot be had.
QString roamingAppDataFolder()
{
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("APPDATA");
    return QDir::isAbsolutePath(base) ? QDir::toNativeSeparators(base) : QString();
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

// The all-users application-data folder: %ProgramData% on Windows; on other
// systems /var/lib, where shared databases of services usually live.
QString commonAppDataFolder()
{
    if (!commonDataRootOverride.isEmpty())
        return commonDataRootOverride;
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("ProgramData");
    return QDir::isAbsolutePath(base) ? QDir::toNativeSeparators(base) : QString();
#else
    return QStringLiteral("/var/lib");
#endif
}

} // namespace

QString IncludeTrailingPathDelimiter(const QString& text)
{
    const QChar sep = QDir::separator();
    if (text.endsWith(sep))
        return text;
    return text + sep;
}

QString StripQuotes(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char('"'));
    return result;
}

QString ProgramFolder()
{
    QString dir;
    if (QCoreApplication::instance()) {
        dir = QCoreApplication::applicationDirPath();
    } else {
#ifdef Q_OS_LINUX
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
        if (dir.isEmpty())
            dir = QDir::currentPath();
    }
    return IncludeTrailingPathDelimiter(QDir::toNativeSeparators(dir));
}

QString UserDataFolder(const QString& sub)
{
    const QString relative = QDir::toNativeSeparators(sub.isEmpty() ? AppFolderName : sub);
    const QString base = roamingAppDataFolder();
    if (base.isEmpty())
        return ProgramFolder();
    const QString candidate = IncludeTrailingPathDelimiter(base) + relative;
    // A folder that cannot be created is not reported here: the first write
    // of the settings file into it fails with its own message instead.
    QDir().mkpath(candidate);
    return IncludeTrailingPathDelimiter(candidate);
}

QString CommonDataFolder()
{
    const QString folder = commonAppDataFolder();
    if (folder.isEmpty())
        return ProgramFolder();
    return folder;
}

QString ApplicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

void Initialization()
{
    AppFolderName = QDir::toNativeSeparators(QStringLiteral("TALVEN KD/Merido"));
    // Regional formats are read once and frozen: every later QLocale() is
    // this copy, so a change of the system's settings during the run does
    // not reach the grid.
    QLocale::setDefault(QLocale::system());
}

void Finalization()
{
    AppFolderName.clear();
}

void SetCommonDataRootForTesting(const QString& root)
{
    commonDataRootOverride = root;
}

} // namespace Bibl
