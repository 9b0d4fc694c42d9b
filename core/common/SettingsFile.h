#pragma once
// Reading and replacing the tool's settings files without surprises: only a
// regular file of a settings file's size is read, whatever stands at its
// name; a save replaces the file whole, keeps its owner and permissions and
// honours a read-only file for every user.
#include <QByteArray>
#include <QString>

#include <optional>

namespace Bibl {

// The largest settings file read or written: far above any real one, and
// read at once.
inline constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

// The bytes of the settings file at path, links followed; nothing when no
// file is there (also when a link leads nowhere). Raises Bibl::Error naming
// the file when it is anything but a regular file of at most
// kMaxSettingsFileSize bytes, or cannot be read. Never waits for a FIFO or a
// device.
std::optional<QByteArray> readSettingsFile(const QString& path);

// One save of a settings file. A symbolic link is written through: the file
// at the end of its chain is replaced, or made when the chain leads nowhere,
// and the links stay. Every failure raises Bibl::Error "Unable to write to
// <path>" and leaves the old file as it was.
class SettingsFileSave {
public:
    // Finds the file a save writes and reads its bytes; refuses a file that
    // is not a regular one, is too large, or that its write permission bits
    // make read-only (for root as well).
    explicit SettingsFileSave(const QString& path);

    bool exists() const { return exists_; }
    // The file's bytes before the save; empty for a new file.
    const QByteArray& oldBytes() const { return old_; }

    // Replaces the file with bytes in one step: a temporary file beside it,
    // given the old file's owner, group and permission bits (a new file: the
    // mode any new file of the user gets), is renamed over it only once it
    // is complete on disk. A file-size limit is a failure like a full disk.
    void commit(const QByteArray& bytes);

private:
    QString path_;   // as named by the caller, for the message
    QString target_; // the file that is replaced
    bool exists_ = false;
    QByteArray old_;
#ifndef Q_OS_WIN
    unsigned owner_ = 0;
    unsigned group_ = 0;
    unsigned mode_ = 0;
#endif
};

} // namespace Bibl
