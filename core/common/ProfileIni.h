#pragma once
// The settings file: a Windows-style INI file that the tool shares with the
// other programs of the suite. It reads and writes one value the way the
// Windows profile functions do, and leaves every other byte of the file alone.
#include <QString>

#include <optional>

namespace Bibl {

// The text encodings a settings file is read in and written back in.
enum class IniEncoding {
    Cp1250,  // the Polish Windows code page, no byte-order mark
    Utf8,    // UTF-8 without a byte-order mark
    Utf8Bom, // UTF-8 with a byte-order mark
};

// One settings file, named by its path. Nothing is cached: every call reads
// the file afresh, as the profile functions do, so the object may live for
// one command only.
class TIniFile {
public:
    // A value never comes back longer than this (the profile functions read
    // into a buffer of 2048 characters).
    static constexpr qsizetype kMaxValueLength = 2047;

    explicit TIniFile(const QString& fileName);

    // The value of key in section (both matched without regard to case):
    // without surrounding blanks, without one matching pair of single or
    // double quotes, cut to kMaxValueLength. def when the key is absent
    // (also when the file is); an empty value stays empty. The file is read
    // as readSettingsFile (SettingsFile.h) reads it.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The same value, or nothing when the key is absent: for callers to whom
    // a missing key and an empty value mean different things.
    std::optional<QString> readValue(const QString& section, const QString& key) const;

    // Sets key in section to value, creating the file or the section when
    // missing. Only the one line of the key changes (or is added, ended by
    // CR LF); all other bytes stay as they were. The file keeps its encoding;
    // a new file is Windows-1250 without a byte-order mark. The new file
    // replaces the old one only when it is complete (SettingsFile.h: links
    // written through, owner and permissions kept, a read-only file left
    // alone). Raises Bibl::Error: "Unable to write to <path>" when the file
    // cannot be written, or a refusal (the file untouched, a new one not
    // made) when the value cannot be stored in the file's encoding, holds a
    // line break or another control character, or would make the file
    // larger than a settings file may be.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // The encoding the file is read in (a missing file: the one a new file
    // is written in).
    IniEncoding encoding() const;

private:
    QString fileName_;
};

} // namespace Bibl
