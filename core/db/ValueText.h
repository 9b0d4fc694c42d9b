#pragma once
// A value of a result as text, as the grid shows it and a copy takes it,
// under regional formats taken once: NUMERIC/DECIMAL at their exact scale,
// FLOAT/DOUBLE as the shortest text that reads back as the same value,
// DATE/TIME/TIMESTAMP in the short date and the long time format, CHAR as
// padded by the server, text and text blobs decoded from the connection
// character set, OCTETS and other blobs as hex, BOOLEAN as TRUE/FALSE.
#include "core/common/TextCodec.h"
#include "core/db/Field.h"

#include <QLocale>
#include <QString>

#include <ibase.h>

namespace db {

class ValueText {
public:
    // The locale's formats, built here once; by default those of the
    // regional settings the tool froze at start.
    explicit ValueText(const QLocale& locale = QLocale());

    // The whole value (NULL gives an empty text); text decoded with codec.
    QString text(const Field& field, ValueRef value, const Bibl::TextCodec& codec) const;
    // The beginning of that text: its first line, at most maxLength UTF-16
    // units (a surrogate pair is never split); *more tells whether the value
    // goes on beyond it. Only as much of a text or binary value is converted
    // as that needs, so a value of megabytes costs what a short one does.
    QString head(const Field& field, ValueRef value, const Bibl::TextCodec& codec, qsizetype maxLength,
                 bool* more) const;

private:
    QString scaled(qint64 value, int scale) const;
    template <class T>
    QString shortest(T value) const;
    QString date(ISC_DATE value) const;
    QString time(ISC_TIME value) const;

    QLocale locale_;
    QString decimalPoint_;
    QString negativeSign_;
    QString dateFormat_;
    // The time format with seconds, without the time-zone name; and split
    // where fractions of a second go (after the seconds), for a value that
    // has them.
    QString timeFormat_;
    QString beforeFraction_;
    QString afterFraction_;
    bool hasSeconds_ = false;
};

} // namespace db
