#pragma once
// Text between the tool (Unicode) and a legacy character set: the connection
// character set of an attachment, the Windows-1250 of the suite's settings
// files. Nothing here raises an error; what to tell the user when a text does
// not fit is up to the caller, who knows what the text was.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <array>
#include <memory>

namespace Bibl {

class TextCodec {
public:
    // A character set named as Firebird names it in lc_ctype (WIN1250, UTF8,
    // ISO8859_2, DOS852, NONE, ...); null when the system cannot convert to
    // and from it.
    static std::unique_ptr<TextCodec> open(const QString& firebirdCharset);
    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    // The name as given, without blanks and in capitals.
    const QString& charsetName() const { return name_; }

    // The text in the character set. When the set cannot hold a character,
    // *missing gets its position in text (UTF-16 units; the high half of a
    // surrogate pair) and the result is empty; otherwise *missing is -1.
    QByteArray encode(const QString& text, qsizetype* missing) const;
    // Never fails: bytes the set does not define come back as U+FFFD.
    QString decode(const char* data, qsizetype size) const;
    QString decode(QByteArrayView bytes) const { return decode(bytes.data(), bytes.size()); }

private:
    // Utf8: Qt's own. Local8Bit: the system's encoding (not on Windows,
    // whose code page goes as Table or Converter). Table: a set of one byte
    // a character, each a single BMP character, converted by lookup
    // (the query grid decodes every value, a call into the converter each
    // would cost more than the lookup). Converter: the system's converter.
    enum class Mode { Utf8, Local8Bit, Table, Converter };

    TextCodec() = default;
    bool openConverter(const QString& systemName);
    void fillTable();
    void useTable(const std::array<char16_t, 256>& toUnicode);

    QString name_;
    Mode mode_ = Mode::Converter;
    std::array<char16_t, 256> toUnicode_{};
    QHash<char16_t, char> fromUnicode_;
#ifdef Q_OS_WIN
    unsigned codePage_ = 0;
#else
    void* toCharset_ = nullptr;   // iconv_t
    void* fromCharset_ = nullptr; // iconv_t
#endif
};

} // namespace Bibl
