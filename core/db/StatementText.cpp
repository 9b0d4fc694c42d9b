/*
 * Opens the codec for the connection character set and encodes statements with it. When the set is
 * unknown, or a character cannot be encoded, it raises an error the user can act on.
 */
#include "core/db/StatementText.h"

#include "core/common/Errors.h"

namespace db {

std::unique_ptr<Bibl::TextCodec> connectionCodec(const QString& firebirdCharset)
{
    auto codec = Bibl::TextCodec::open(firebirdCharset);
    if (!codec)
        throw Bibl::Error(QStringLiteral("Zestaw znaków połączenia \"%1\" nie jest obsługiwany przez ten system.")
                              .arg(firebirdCharset.trimmed().toUpper()));
    return codec;
}

QByteArray statementText(const Bibl::TextCodec& codec, const QString& sql)
{
    qsizetype at = -1;
    QByteArray bytes = codec.encode(sql, &at);
    if (at < 0)
        return bytes;
    // at is the UTF-16 index of the first unit the codec could not encode. A surrogate pair is
    // joined so that the error names the whole code point.
    const char32_t code = sql.at(at).isHighSurrogate() && at + 1 < sql.size()
                              ? QChar::surrogateToUcs4(sql.at(at), sql.at(at + 1))
                              : sql.at(at).unicode();
    const QString before = sql.left(at);
    const qsizetype line = before.count(QLatin1Char('\n')) + 1;
    // Line and column are 1-based and counted in UTF-16 units. For example, in "ab\ncde" with at =
    // 5, before is "ab\ncd", so the line is 2 and the column is 5 - 3 + 1 = 3.
    const qsizetype column = at - (before.lastIndexOf(QLatin1Char('\n')) + 1) + 1;
    throw Bibl::Error(QStringLiteral("Znak \"%1\" (U+%2) w wierszu %3, kolumnie %4 polecenia nie istnieje w zestawie "
                                     "znaków połączenia %5. Polecenie nie zostało wysłane do serwera.")
                          .arg(QString::fromUcs4(&code, 1))
                          .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                          .arg(line)
                          .arg(column)
                          .arg(codec.charsetName()));
}

} // namespace db
