#include "core/common/SettingsFile.h"

#include "core/common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Bibl {

namespace {

QString readContext(const QString& path)
{
    return QStringLiteral("Nie można odczytać pliku %1").arg(QDir::toNativeSeparators(path));
}

Error tooLarge(const QString& path)
{
    return Error(QStringLiteral("%1: plik ustawień może mieć najwyżej %2 bajtów, a ten ma więcej.")
                     .arg(readContext(path))
                     .arg(kMaxSettingsFileSize));
}

Error unableToWrite(const QString& path)
{
    return Error(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)));
}

// The file's bytes from its current position, at most one past the largest
// settings file, so that a file that grows while it is read is still caught;
// nothing on a read error (its text in *error).
std::optional<QByteArray> readLimited(QFile& file, QString* error)
{
    QByteArray data = file.read(kMaxSettingsFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return data;
}

// The whole of an opened settings file: the read's error, or a file larger
// than a settings file may be, raised naming path.
QByteArray readWhole(QFile& file, const QString& path)
{
    QString error;
    std::optional<QByteArray> data = readLimited(file, &error);
    if (!data)
        throw Error(QStringLiteral("%1: %2").arg(readContext(path), error));
    if (data->size() > kMaxSettingsFileSize)
        throw tooLarge(path);
    return std::move(*data);
}

#ifndef Q_OS_WIN

// Links followed in a row before the chain counts as a loop (Linux's own
// limit).
constexpr int kMaxLinks = 40;

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and says whether the system took it: a delayed write error
    // may show only here.
    bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// A new file beside the one it is to replace, removed again unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(const QByteArray& target)
    {
        // Not mkstemp: it makes the file 0600 whatever the user's umask, and
        // a settings file the tool makes is to get the mode any new file of
        // the user gets; open() applies the umask to 0666.
        for (int attempt = 0; attempt < 100 && fd_.get() < 0; ++attempt) {
            const QByteArray name =
                target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            fd_.reset(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd_.get() >= 0)
                name_ = name;
            else if (errno != EEXIST)
                break;
        }
    }
    ~TemporaryFile()
    {
        fd_.reset();
        if (!name_.isEmpty())
            ::unlink(name_.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool valid() const { return fd_.get() >= 0; }
    int fd() const { return fd_.get(); }
    const QByteArray& name() const { return name_; }
    bool close() { return fd_.close(); }
    // It has become the file it was made for: nothing to remove.
    void keep() { name_.clear(); }

private:
    FileDescriptor fd_;
    QByteArray name_;
};

// While it lives, a write past the file-size limit (RLIMIT_FSIZE) fails
// with EFBIG instead of ending the process with SIGXFSZ: the signal is held
// for this thread, and one raised meanwhile is taken before the old mask
// comes back.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld() noexcept
    {
        sigemptyset(&signal_);
        sigaddset(&signal_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &signal_, &old_);
    }
    ~FileSizeSignalHeld()
    {
        if (!sigismember(&old_, SIGXFSZ)) {
            const timespec none{};
            // A standard signal is pending at most once for the thread and
            // once for the process.
            for (int i = 0; i < 2 && sigtimedwait(&signal_, nullptr, &none) == SIGXFSZ; ++i) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t signal_{};
    sigset_t old_{};
};

bool writeAll(int fd, const QByteArray& bytes)
{
    const FileSizeSignalHeld held;
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    // Every round writes something or ends the loop.
    while (left > 0) {
        const ssize_t n = ::write(fd, next, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        next += n;
        left -= n;
    }
    return true;
}

// What a file is, for the message that refuses it.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("kolejka FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("urządzenie");
    if (S_ISSOCK(mode))
        return QStringLiteral("gniazdo");
    return QStringLiteral("plik specjalny");
}

void requireRegular(const struct stat& st, const QString& path)
{
    if (!S_ISREG(st.st_mode))
        throw Error(QStringLiteral("%1: to nie jest zwykły plik, lecz %2.").arg(readContext(path), kindOf(st.st_mode)));
    if (st.st_size > kMaxSettingsFileSize)
        throw tooLarge(path);
}

// Where the link at link points, as a path that works from here (a relative
// target is taken from the link's folder); nothing when it cannot be read.
std::optional<QByteArray> linkTarget(const QByteArray& link)
{
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = ::readlink(link.constData(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return std::nullopt;
    QByteArray target(buffer.data(), n);
    const qsizetype slash = link.lastIndexOf('/');
    if (!target.startsWith('/') && slash >= 0)
        target.prepend(link.first(slash + 1));
    return target;
}

#endif

} // namespace

#ifndef Q_OS_WIN

std::optional<QByteArray> readSettingsFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Looked at before it is opened: opening a FIFO or a device may wait or
    // act by itself.
    if (::stat(name.constData(), &st) != 0) {
        // Nothing there, also at the end of a link or where a folder on the
        // way is a file: the profile functions read that as empty.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw SystemError(readContext(path), errno);
    }
    requireRegular(st, path);
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throw SystemError(readContext(path), errno);
    // The name may have been given to something else meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        throw SystemError(readContext(path), errno);
    requireRegular(st, path);
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw Error(QStringLiteral("%1: %2").arg(readContext(path), file.errorString()));
    return readWhole(file, path);
}

SettingsFileSave::SettingsFileSave(const QString& path) : path_(path)
{
    QByteArray current = QFile::encodeName(path);
    struct stat st {};
    bool resolved = false;
    for (int hop = 0; hop <= kMaxLinks && !resolved; ++hop) {
        if (::lstat(current.constData(), &st) != 0) {
            // Nothing at the end of the chain: the file is made there.
            if (errno != ENOENT)
                throw unableToWrite(path);
            resolved = true;
        } else if (!S_ISLNK(st.st_mode)) {
            exists_ = true;
            resolved = true;
        } else {
            const std::optional<QByteArray> next = linkTarget(current);
            if (!next)
                throw unableToWrite(path);
            current = *next;
        }
    }
    // A loop, or a chain longer than any system follows.
    if (!resolved)
        throw unableToWrite(path);
    target_ = QFile::decodeName(current);
    if (!exists_)
        return;

    // Read-only means read-only for everyone: root would get past the
    // permission bits, so they are looked at themselves.
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
        || ::faccessat(AT_FDCWD, current.constData(), W_OK, AT_EACCESS) != 0 || st.st_size > kMaxSettingsFileSize)
        throw unableToWrite(path);
    const FileDescriptor fd(::open(current.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        throw unableToWrite(path);
    QFile file;
    QString error;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw unableToWrite(path);
    std::optional<QByteArray> data = readLimited(file, &error);
    if (!data || data->size() > kMaxSettingsFileSize)
        throw unableToWrite(path);
    old_ = std::move(*data);
    owner_ = st.st_uid;
    group_ = st.st_gid;
    mode_ = st.st_mode & 07777;
}

void SettingsFileSave::commit(const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(target_);
    // Beside the file it replaces: a rename within one folder is atomic.
    TemporaryFile temp(target);
    if (!temp.valid())
        throw unableToWrite(path_);
    // The owner before the mode, since a change of owner clears the set-id
    // bits. A user who could not give the file its owner back gets no
    // replace that would take it away.
    if (exists_ && (::fchown(temp.fd(), owner_, group_) != 0 || ::fchmod(temp.fd(), mode_) != 0))
        throw unableToWrite(path_);
    if (!writeAll(temp.fd(), bytes) || ::fsync(temp.fd()) != 0 || !temp.close())
        throw unableToWrite(path_);
    if (::rename(temp.name().constData(), target.constData()) != 0)
        throw unableToWrite(path_);
    temp.keep();
}

#else

std::optional<QByteArray> readSettingsFile(const QString& path)
{
    const QFileInfo info(path);
    // Nothing there, also at the end of a link: read as empty.
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile())
        throw Error(QStringLiteral("%1: to nie jest zwykły plik.").arg(readContext(path)));
    if (info.size() > kMaxSettingsFileSize)
        throw tooLarge(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(readContext(path), file.errorString()));
    return readWhole(file, path);
}

SettingsFileSave::SettingsFileSave(const QString& path) : path_(path), target_(path)
{
    const QFileInfo info(path);
    exists_ = info.exists();
    if (!exists_)
        return;
    // The read-only attribute holds for administrators too.
    if (!info.isFile() || !info.isWritable() || info.size() > kMaxSettingsFileSize)
        throw unableToWrite(path);
    QFile file(path);
    QString error;
    if (!file.open(QIODevice::ReadOnly))
        throw unableToWrite(path);
    std::optional<QByteArray> data = readLimited(file, &error);
    if (!data || data->size() > kMaxSettingsFileSize)
        throw unableToWrite(path);
    old_ = std::move(*data);
}

void SettingsFileSave::commit(const QByteArray& bytes)
{
    // QSaveFile writes through a link to its target and keeps the old
    // file's permissions. Unbuffered, because a buffered QSaveFile takes a
    // short write on a full disk for success and commits the cut file.
    QSaveFile save(target_);
    if (!save.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || save.write(bytes) != bytes.size()
        || !save.commit())
        throw unableToWrite(path_);
}

#endif

} // namespace Bibl
