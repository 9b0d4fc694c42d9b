#include "core/common/ProfileIni.h"

#include "core/common/Bibl.h"
#include "core/common/Errors.h"
#include "core/common/SettingsFile.h"
#include "core/common/TextCodec.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <memory>
#include <vector>

// Why this is written here and not taken from a library: the file is shared
// with Windows programs that keep their own sections in it, so a write must
// change the one line of our key and keep every other byte (comments, blank
// lines, line endings, the file's code page) exactly as it was. QSettings
// rewrites the whole file (comments dropped, keys escaped and matched with
// regard to case on Unix) and has no Windows-1250 codec in Qt 6; GLib's
// GKeyFile and iniparser also regenerate the file from their own model and
// take UTF-8 only or fold key case; inih only reads. None keeps the file byte
// for byte, so the parser below works on the raw bytes (both encodings are
// ASCII-compatible, so the brackets, '=' and line ends are found in bytes)
// and decodes only the names and the value it needs. Reading and the atomic
// replace are SettingsFile's, the Windows-1250 conversion is TextCodec's.

namespace Bibl {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr qsizetype kUtf8BomSize = 3;

// The one Windows-1250 converter of the tool; a system without the code page
// fails only the files that need it.
const TextCodec& cp1250()
{
    static const std::unique_ptr<TextCodec> codec = TextCodec::open(QStringLiteral("WIN1250"));
    if (!codec)
        throw Error(QStringLiteral("Kodowanie Windows-1250 jest niedostępne w tym systemie."));
    return *codec;
}

QString encodingName(IniEncoding encoding)
{
    return encoding == IniEncoding::Cp1250 ? QStringLiteral("Windows-1250") : QStringLiteral("UTF-8");
}

// A file without a byte-order mark whose bytes are not all ASCII is UTF-8
// only if they decode as UTF-8 (Polish text in Windows-1250 practically never
// does). A file of pure ASCII cannot tell; it is taken as Windows-1250, which
// is what the profile functions of the suite's Windows programs write and
// read. A new file is Windows-1250 without a mark, as those programs would
// write it: they take a byte-order mark for part of the first section's name.
IniEncoding detectEncoding(QByteArrayView data, bool exists)
{
    if (!exists)
        return IniEncoding::Cp1250;
    if (data.startsWith(QByteArrayView(kUtf8Bom, kUtf8BomSize)))
        return IniEncoding::Utf8Bom;
    const bool ascii =
        std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString ignored = utf8(data);
        if (!utf8.hasError())
            return IniEncoding::Utf8;
    }
    return IniEncoding::Cp1250;
}

// One line of the file: its text is [begin, end), its line ending (CR LF, LF
// or CR; none on a last line without one) is [end, next).
struct Line {
    qsizetype begin;
    qsizetype end;
    qsizetype next;
};

// The file's bytes as read, with where its lines lie.
class Document {
public:
    Document(QByteArray data, bool exists)
        : data_(std::move(data)), exists_(exists), encoding_(detectEncoding(data_, exists))
    {
        qsizetype i = encoding_ == IniEncoding::Utf8Bom && exists ? kUtf8BomSize : 0;
        bodyStart_ = i;
        const qsizetype n = data_.size();
        while (i < n) {
            const qsizetype begin = i;
            while (i < n && data_[i] != '\n' && data_[i] != '\r')
                ++i;
            const qsizetype end = i;
            if (i < n && data_[i] == '\r') {
                ++i;
                if (i < n && data_[i] == '\n')
                    ++i;
            } else if (i < n) {
                ++i;
            }
            lines_.push_back({begin, end, i});
        }
    }

    const QByteArray& data() const { return data_; }
    IniEncoding encoding() const { return encoding_; }
    qsizetype bodyStart() const { return bodyStart_; }
    const std::vector<Line>& lines() const { return lines_; }

    QString decode(QByteArrayView bytes) const
    {
        if (encoding_ == IniEncoding::Cp1250) {
            // Plain ASCII (section and key names, most values) reads the
            // same in Windows-1250, without opening the system's converter,
            // which loads its tables from disk the first time: the window
            // reads its path before it first shows.
            if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                return QString::fromLatin1(bytes);
            return cp1250().decode(bytes);
        }
        return QString::fromUtf8(bytes);
    }

    // The bytes of text in the file's encoding; a character the encoding
    // cannot hold raises the refusal, before anything is written. A new file
    // is not made in another encoding instead: the suite's programs read it
    // in Windows-1250 and would take such a value for another one.
    QByteArray encode(const QString& text, const QString& fileName) const
    {
        qsizetype missing = -1;
        QByteArray bytes;
        if (encoding_ == IniEncoding::Cp1250) {
            bytes = cp1250().encode(text, &missing);
        } else {
            QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
            bytes = utf8(text);
            if (utf8.hasError())
                missing = std::find_if(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })
                          - text.begin();
        }
        if (missing < 0)
            return bytes;
        const QChar c = text.at(missing);
        const QString shown = c.isSurrogate() ? QString() : QString(c);
        const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        if (!exists_)
            throw Error(QStringLiteral("Nie można zapisać w pliku %1: znaku „%2” (U+%3) nie da się zapisać w "
                                       "kodowaniu Windows-1250, w którym ten plik czytają programy pakietu. "
                                       "Pliku nie utworzono.")
                            .arg(QDir::toNativeSeparators(fileName), shown, code));
        throw Error(QStringLiteral("Nie można zapisać w pliku %1: znaku „%2” (U+%3) nie da się zapisać w jego "
                                   "kodowaniu (%4). Plik pozostał bez zmian.")
                        .arg(QDir::toNativeSeparators(fileName), shown, code, encodingName(encoding_)));
    }

    QByteArrayView text(qsizetype line) const
    {
        const Line& l = lines_[static_cast<std::size_t>(line)];
        return QByteArrayView(data_).sliced(l.begin, l.end - l.begin);
    }

    bool isBlank(qsizetype line) const { return text(line).trimmed().isEmpty(); }

    // The name of a section header line ("[name]", blanks allowed around
    // and inside the brackets, anything after the last ']' ignored).
    bool sectionName(qsizetype line, QByteArrayView* name) const
    {
        const QByteArrayView t = text(line).trimmed();
        if (!t.startsWith('['))
            return false;
        const qsizetype close = t.lastIndexOf(']');
        if (close < 1)
            return false;
        *name = t.sliced(1, close - 1).trimmed();
        return true;
    }

    // The first header of the section, matched without regard to case; -1
    // when there is none.
    qsizetype findSection(const QString& section) const
    {
        for (qsizetype i = 0; i < lineCount(); ++i) {
            QByteArrayView name;
            if (sectionName(i, &name) && decode(name).compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    // The line after the last one of the section whose header is at header.
    qsizetype sectionEnd(qsizetype header) const
    {
        QByteArrayView ignored;
        qsizetype i = header + 1;
        while (i < lineCount() && !sectionName(i, &ignored))
            ++i;
        return i;
    }

    // The first "key=value" line of the section, key matched without regard
    // to case; -1 when there is none. Gives the key and the value as they
    // stand in the file, without surrounding blanks.
    qsizetype findKey(qsizetype header, const QString& key, QByteArrayView* rawKey, QByteArrayView* rawValue) const
    {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const QByteArrayView t = text(i);
            const qsizetype eq = t.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArrayView name = t.first(eq).trimmed();
            if (decode(name).compare(key, Qt::CaseInsensitive) == 0) {
                *rawKey = name;
                *rawValue = t.sliced(eq + 1).trimmed();
                return i;
            }
        }
        return -1;
    }

    qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }

private:
    QByteArray data_;
    bool exists_;
    IniEncoding encoding_;
    qsizetype bodyStart_ = 0;
    std::vector<Line> lines_;
};

Document readForReading(const QString& fileName)
{
    std::optional<QByteArray> data = readSettingsFile(fileName);
    // A missing file reads as empty, as with the profile functions.
    if (!data)
        return Document({}, false);
    return Document(std::move(*data), true);
}

// What a value may not hold, checked before anything is read or written.
void checkValue(const QString& fileName, const QString& key, const QString& value)
{
    // A line break would turn the value's tail into lines of their own.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        throw Error(QStringLiteral("Nie można zapisać w pliku %1: wartość %2 zawiera znak końca wiersza. "
                                   "Plik pozostał bez zmian.")
                        .arg(QDir::toNativeSeparators(fileName), key));
    // A NUL ends the value for the profile functions, and no other control
    // character belongs in a setting either.
    const qsizetype control = firstControlCharacter(value);
    if (control >= 0)
        throw Error(QStringLiteral("Nie można zapisać w pliku %1: wartość %2 zawiera znak sterujący U+%3 (znak %4). "
                                   "Plik pozostał bez zmian.")
                        .arg(QDir::toNativeSeparators(fileName), key,
                             QString::number(value.at(control).unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                        .arg(control + 1));
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

IniEncoding TIniFile::encoding() const
{
    return readForReading(fileName_).encoding();
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return readValue(section, key).value_or(def);
}

std::optional<QString> TIniFile::readValue(const QString& section, const QString& key) const
{
    const Document doc = readForReading(fileName_);
    const qsizetype header = doc.findSection(section);
    if (header < 0)
        return std::nullopt;
    QByteArrayView rawKey;
    QByteArrayView rawValue;
    if (doc.findKey(header, key, &rawKey, &rawValue) < 0)
        return std::nullopt;
    QString value = doc.decode(rawValue);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    if (value.size() > kMaxValueLength) {
        value.truncate(kMaxValueLength);
        // Never hand out half of a surrogate pair.
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    checkValue(fileName_, key, value);
    // A file the user may not write is left alone, as the profile functions
    // do, even though a replace would get past it.
    SettingsFileSave save(fileName_);
    const bool exists = save.exists();
    const Document doc(save.oldBytes(), exists);
    const QByteArray crlf("\r\n");
    const QByteArray valueBytes = doc.encode(value, fileName_);
    const QByteArray& old = doc.data();

    QByteArray out;
    const qsizetype header = doc.findSection(section);
    if (header >= 0) {
        QByteArrayView rawKey;
        QByteArrayView rawValue;
        const qsizetype keyLine = doc.findKey(header, key, &rawKey, &rawValue);
        if (keyLine >= 0) {
            // The key keeps its spelling; only its line is replaced.
            const Line& l = doc.lines()[static_cast<std::size_t>(keyLine)];
            out = old.first(l.begin) + rawKey.toByteArray() + '=' + valueBytes + crlf + old.sliced(l.next);
        } else {
            // A new key goes after the section's last non-blank line, so
            // that blank lines before the next section stay before it.
            qsizetype last = header;
            const qsizetype end = doc.sectionEnd(header);
            for (qsizetype i = header + 1; i < end; ++i)
                if (!doc.isBlank(i))
                    last = i;
            const Line& l = doc.lines()[static_cast<std::size_t>(last)];
            out = old.first(l.next);
            if (l.next == l.end)
                out += crlf;
            out += doc.encode(key, fileName_) + '=' + valueBytes + crlf + old.sliced(l.next);
        }
    } else {
        out = old;
        if (out.size() > doc.bodyStart() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += crlf;
        out += '[' + doc.encode(section, fileName_) + ']' + crlf + doc.encode(key, fileName_) + '=' + valueBytes
               + crlf;
    }

    // Never a file the tool would refuse to read.
    if (out.size() > kMaxSettingsFileSize)
        throw Error(QStringLiteral("Nie można zapisać w pliku %1: miałby ponad %2 bajtów, a plik ustawień może mieć "
                                   "najwyżej tyle. Plik pozostał bez zmian.")
                        .arg(QDir::toNativeSeparators(fileName_))
                        .arg(kMaxSettingsFileSize));
    save.commit(out);
}

} // namespace Bibl
