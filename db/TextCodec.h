#pragma once
// Text between the tool (Unicode) and the connection character set of the
// attachment: statement text out, names and values back.
#include <QByteArray>
#include <QString>

namespace db {

class TextCodec {
public:
    // A Firebird character set name as given in lc_ctype (WIN1250, UTF8,
    // ISO8859_2, NONE, ...). Raises an error when the system cannot convert
    // to and from it.
    explicit TextCodec(const QString& firebirdCharset);
    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    const QString& charsetName() const { return name_; }

    // The text in the character set; a character the set cannot hold is an
    // error naming the character and where it stands in the text.
    QByteArray encode(const QString& text) const;
    // Bytes the set does not define come back as U+FFFD.
    QString decode(const char* data, qsizetype size) const;

private:
    enum class Mode { Utf8, Local8Bit, Converter };
    [[noreturn]] void refuse(const QString& text, qsizetype utf16Index) const;

    QString name_;
    Mode mode_ = Mode::Converter;
#ifdef Q_OS_WIN
    unsigned codePage_ = 0;
#else
    void* toCharset_ = nullptr;   // iconv_t
    void* fromCharset_ = nullptr; // iconv_t
#endif
};

} // namespace db
