/*
 * Converts statement text to a Firebird connection character set and result bytes back. The mode
 * is chosen once, at construction: UTF-8 and the system's 8-bit encoding go straight through Qt,
 * and every other set goes through a Windows code page or a pair of iconv descriptors. Those
 * descriptors are opened in the constructor and reset before each call. Encoding stops on a
 * character the set cannot hold and reports its line and column through refuse, while decoding
 * puts U+FFFD in place of a bad byte and goes on.
 */
#include "db/TextCodec.h"

#include "shared/Errors.h"

#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

// Qt 6 converts only between the Unicode encodings, Latin-1 and the system's
// own; the single-byte sets of the server (WIN1250 above all) go through the
// C library's converter (iconv), or the system's code pages on Windows.

namespace db {

namespace {

// The converter's name for a Firebird character set name.
QString systemName(const QString& fb)
{
    static const QRegularExpression win(QStringLiteral("^WIN(12\\d\\d)$"));
    static const QRegularExpression iso(QStringLiteral("^ISO8859_(\\d+)$"));
    static const QRegularExpression dos(QStringLiteral("^DOS(\\d+)$"));
    QRegularExpressionMatch m;
    // WIN12xx and DOSnnn both become CP plus their digits, so WIN1250 gives CP1250 and DOS852
    // gives CP852, and ISO8859_2 gives ISO-8859-2. A name no pattern matches is passed on
    // unchanged, for the converter to accept or refuse.
    if ((m = win.match(fb)).hasMatch() || (m = dos.match(fb)).hasMatch())
        return QStringLiteral("CP") + m.captured(1);
    if ((m = iso.match(fb)).hasMatch())
        return QStringLiteral("ISO-8859-") + m.captured(1);
    if (fb == QLatin1String("KOI8R"))
        return QStringLiteral("KOI8-R");
    if (fb == QLatin1String("KOI8U"))
        return QStringLiteral("KOI8-U");
    return fb;
}

QString unsupported(const QString& name)
{
    return QStringLiteral("Zestaw znaków połączenia \"%1\" nie jest obsługiwany przez ten system.").arg(name);
}

} // namespace

// The name is trimmed and upper-cased first, so " win1250" and "WIN1250" pick the same converter
// and read the same in error texts.
TextCodec::TextCodec(const QString& firebirdCharset) : name_(firebirdCharset.trimmed().toUpper())
{
    if (name_ == QLatin1String("UTF8") || name_ == QLatin1String("UNICODE_FSS")) {
        mode_ = Mode::Utf8;
        return;
    }
    // Without a character set the server passes bytes as they are stored;
    // the system's own encoding is the best guess at what they mean.
    if (name_.isEmpty() || name_ == QLatin1String("NONE") || name_ == QLatin1String("OCTETS")) {
        mode_ = Mode::Local8Bit;
        return;
    }
    const QString sys = systemName(name_);
#ifdef Q_OS_WIN
    bool ok = false;
    // ok stays false for a name no branch recognises, so that set is refused below; an ISO set
    // adds its part to 28590, so ISO8859_2 gives 28592.
    if (sys.startsWith(QLatin1String("CP")))
        codePage_ = sys.mid(2).toUInt(&ok);
    else if (sys.startsWith(QLatin1String("ISO-8859-")))
        codePage_ = 28590 + sys.mid(9).toUInt(&ok);
    else if (sys == QLatin1String("KOI8-R"))
        codePage_ = 20866, ok = true;
    else if (sys == QLatin1String("KOI8-U"))
        codePage_ = 21866, ok = true;
    if (!ok || !IsValidCodePage(codePage_))
        throw Bibl::Error(unsupported(name_));
#else
    const QByteArray sysName = sys.toLatin1();
    // Both directions are opened now, so a set the converter lacks fails when the codec is made;
    // if the second open fails, the first descriptor is closed before throwing.
    iconv_t to = iconv_open(sysName.constData(), "UTF-8");
    if (to == reinterpret_cast<iconv_t>(-1))
        throw Bibl::Error(unsupported(name_));
    iconv_t from = iconv_open("UTF-8", sysName.constData());
    if (from == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(to);
        throw Bibl::Error(unsupported(name_));
    }
    toCharset_ = to;
    fromCharset_ = from;
#endif
}

TextCodec::~TextCodec()
{
#ifndef Q_OS_WIN
    // The null checks cover the Utf8 and Local8Bit modes, which open no descriptors.
    if (toCharset_)
        iconv_close(static_cast<iconv_t>(toCharset_));
    if (fromCharset_)
        iconv_close(static_cast<iconv_t>(fromCharset_));
#endif
}

void TextCodec::refuse(const QString& text, qsizetype utf16Index) const
{
    const char32_t code = text.at(utf16Index).isHighSurrogate() && utf16Index + 1 < text.size()
                              ? QChar::surrogateToUcs4(text.at(utf16Index), text.at(utf16Index + 1))
                              : text.at(utf16Index).unicode();
    const QString before = text.left(utf16Index);
    const qsizetype line = before.count(QLatin1Char('\n')) + 1;
    const qsizetype column = utf16Index - (before.lastIndexOf(QLatin1Char('\n')) + 1) + 1;
    throw Bibl::Error(QStringLiteral("Znak \"%1\" (U+%2) w wierszu %3, kolumnie %4 polecenia nie istnieje w zestawie "
                                     "znaków połączenia %5. Polecenie nie zostało wysłane do serwera.")
                          .arg(QString::fromUcs4(&code, 1))
                          .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                          .arg(line)
                          .arg(column)
                          .arg(name_));
}

QByteArray TextCodec::encode(const QString& text) const
{
    if (mode_ == Mode::Utf8)
        return text.toUtf8();
    if (mode_ == Mode::Local8Bit)
        return text.toLocal8Bit();
#ifdef Q_OS_WIN
    const std::wstring wide = text.toStdWString();
    // Character by character on failure, to name the one that does not fit.
    const auto convert = [this](const wchar_t* w, int n, char* out, int outSize) {
        BOOL usedDefault = FALSE;
        // WC_NO_BEST_FIT_CHARS stops look-alike substitution, and the used-default flag marks any
        // character replaced by the default. The flag pointer must be null for UTF-7 and UTF-8.
        const int r = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, w, n, out, outSize, nullptr,
                                          codePage_ == CP_UTF7 || codePage_ == CP_UTF8 ? nullptr : &usedDefault);
        return usedDefault ? -1 : r;
    };
    // A size query comes first, and -1 means some character does not fit; an empty text gives an
    // empty array.
    const int needed = convert(wide.data(), int(wide.size()), nullptr, 0);
    if (needed >= 0 || wide.empty()) {
        QByteArray out(needed, '\0');
        if (needed > 0)
            convert(wide.data(), int(wide.size()), out.data(), needed);
        return out;
    }
    // Only on failure is the text walked one code point at a time. refuse throws at the first one
    // that fails alone, so the last throw comes only if every character converts by itself.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (convert(reinterpret_cast<const wchar_t*>(text.utf16() + i), n, nullptr, 0) < 0)
            refuse(text, i);
        i += n - 1;
    }
    throw Bibl::Error(unsupported(name_));
#else
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() + 16, '\0');
    auto cd = static_cast<iconv_t>(toCharset_);
    // A call with null buffers resets the descriptor's shift state, so an earlier failed
    // conversion leaves nothing behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    // Each round either consumes input or doubles the room; bounded by the
    // text's length.
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            // The position is kept as an offset because resize may move the buffer: a 32-byte
            // buffer with 30 used becomes 64 with 34 left.
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        // EILSEQ (no such character in the set) or EINVAL: name the
        // character where the converter stopped.
        refuse(text, QString::fromUtf8(in.constData(), inPtr - in.constData()).size());
    }
    out.truncate(outPtr - out.data());
    return out;
#endif
}

QString TextCodec::decode(const char* data, qsizetype size) const
{
    if (size <= 0)
        return QString();
    if (mode_ == Mode::Utf8)
        return QString::fromUtf8(data, size);
    if (mode_ == Mode::Local8Bit)
        return QString::fromLocal8Bit(data, size);
#ifdef Q_OS_WIN
    const int n = MultiByteToWideChar(codePage_, 0, data, int(size), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage_, 0, data, int(size), wide.data(), n);
    return QString::fromStdWString(wide);
#else
    auto cd = static_cast<iconv_t>(fromCharset_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // At most four UTF-8 bytes per input byte, plus 16, covers any single-byte set without growing
    // the buffer.
    QByteArray out(size * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(data);
    size_t inLeft = static_cast<size_t>(size);
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        // A byte the set does not define: U+FFFD in its place, then go on
        // (each round consumes at least one byte).
        if (outLeft < 3) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() + 16);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
        }
        memcpy(outPtr, "\xEF\xBF\xBD", 3);
        outPtr += 3;
        outLeft -= 3;
        // Skipping exactly one byte means a run of three undefined bytes becomes three replacement
        // characters.
        ++inPtr;
        --inLeft;
    }
    return QString::fromUtf8(out.constData(), outPtr - out.data());
#endif
}

} // namespace db
