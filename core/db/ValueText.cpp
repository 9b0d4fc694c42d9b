#include "core/db/ValueText.h"

#include <QByteArray>
#include <QDate>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace db {

namespace {

template <class T>
T load(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QString hex(const char* p, size_t n)
{
    return QString::fromLatin1(QByteArray::fromRawData(p, static_cast<qsizetype>(n)).toHex().toUpper());
}

// The regional long time format without the time-zone name that Qt's long
// format adds (a TIME value has no zone).
QString timeWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString cleaned;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        cleaned.append(c);
    }
    return cleaned.trimmed();
}

} // namespace

ValueText::ValueText(const QLocale& locale)
    : locale_(locale), decimalPoint_(locale.decimalPoint()), negativeSign_(locale.negativeSign()),
      dateFormat_(locale.dateFormat(QLocale::ShortFormat)), timeFormat_(timeWithoutZone(locale))
{
    const qsizetype seconds = timeFormat_.indexOf(QLatin1String("ss"));
    hasSeconds_ = seconds >= 0;
    if (hasSeconds_) {
        beforeFraction_ = timeFormat_.left(seconds + 2);
        afterFraction_ = timeFormat_.mid(seconds + 2);
    }
}

// Digits without group separators, so that a copied value pastes as a number.
QString ValueText::scaled(qint64 value, int scale) const
{
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude);
    if (scale > 0) {
        digits.append(QString(scale, QLatin1Char('0')));
    } else if (scale < 0) {
        // Exact decimal digits: the scaled integer is never turned into a
        // binary fraction.
        const qsizetype places = -scale;
        if (digits.size() <= places)
            digits.prepend(QString(places - digits.size() + 1, QLatin1Char('0')));
        digits.insert(digits.size() - places, decimalPoint_);
    }
    if (negative)
        digits.prepend(negativeSign_);
    return digits;
}

// The shortest text that reads back as the same value (a FLOAT 1.1 is
// "1,1", not the double 1.10000002384186).
template <class T>
QString ValueText::shortest(T value) const
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString s = QString::fromLatin1(buffer, r.ptr - buffer);
    s.replace(QLatin1Char('.'), decimalPoint_);
    if (s.startsWith(QLatin1Char('-')))
        s.replace(0, 1, negativeSign_);
    return s;
}

QString ValueText::date(ISC_DATE value) const
{
    // Days since 17 November 1858, the day before Julian day 2400001.
    return locale_.toString(QDate::fromJulianDay(qint64(value) + 2400001), dateFormat_);
}

// Fractions of a second, which Firebird keeps in tenths of a millisecond,
// are shown when present.
QString ValueText::time(ISC_TIME value) const
{
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(value / 10));
    const unsigned fraction = value % 10000;
    if (fraction == 0 || !hasSeconds_)
        return locale_.toString(time, timeFormat_);
    QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    // One format, not two texts joined: an hour given as "h" reads the
    // whole format for an AM/PM marker.
    return locale_.toString(time, beforeFraction_ + QLatin1Char('\'') + decimalPoint_ + digits + QLatin1Char('\'')
                                      + afterFraction_);
}

QString ValueText::text(const Field& field, ValueRef value, const Bibl::TextCodec& codec) const
{
    if (value.isNull())
        return QString();
    const char* const p = value.data;
    switch (field.sqlType) {
    case SQL_SHORT: return scaled(load<qint16>(p), field.sqlScale);
    case SQL_LONG: return scaled(load<qint32>(p), field.sqlScale);
    case SQL_INT64: return scaled(load<qint64>(p), field.sqlScale);
    case SQL_FLOAT: return shortest(load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return shortest(load<double>(p));
    case SQL_TYPE_DATE: return date(load<ISC_DATE>(p));
    case SQL_TYPE_TIME: return time(load<ISC_TIME>(p));
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return date(ts.timestamp_date) + QLatin1Char(' ') + time(ts.timestamp_time);
    }
    case SQL_BOOLEAN: return *p ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
        return field.binary ? hex(p, value.size) : codec.decode(p, static_cast<qsizetype>(value.size));
    case SQL_ARRAY: return QStringLiteral("(ARRAY)");
    default: return QString();
    }
}

QString ValueText::head(const Field& field, ValueRef value, const Bibl::TextCodec& codec, qsizetype maxLength,
                        bool* more) const
{
    *more = false;
    if (value.isNull() || maxLength <= 0)
        return QString();
    QString text;
    if (field.sqlType == SQL_TEXT || field.sqlType == SQL_VARYING || field.sqlType == SQL_BLOB) {
        // Hex takes two digits a byte; a character of any connection
        // character set takes at most four bytes and gives at least one
        // UTF-16 unit, so the first maxLength units come whole from that
        // many bytes; a character cut at the end of them lies beyond.
        const size_t limit =
            field.binary ? static_cast<size_t>(maxLength) / 2 + 1 : static_cast<size_t>(maxLength) * 4;
        const size_t taken = std::min(value.size, limit);
        text = field.binary ? hex(value.data, taken) : codec.decode(value.data, static_cast<qsizetype>(taken));
        *more = taken < value.size;
    } else {
        text = this->text(field, value, codec);
    }
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* const lineEnd = std::find_if(begin, end, [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    });
    if (lineEnd != end) {
        text.truncate(lineEnd - begin);
        *more = true;
    }
    if (text.size() > maxLength) {
        qsizetype cut = maxLength;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
        *more = true;
    }
    return text;
}

} // namespace db
