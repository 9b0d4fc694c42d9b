#include "core/common/TextCodec.h"

#include <QRegularExpression>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

// Qt 6 converts only between the Unicode encodings, Latin-1 and the system's
// own; the single-byte sets of the server (WIN1250 above all) go through the
// C library's converter (iconv), or the system's code pages on Windows. The
// converter also fills the lookup table of a single-byte set, so no code page
// is typed in here.

namespace Bibl {

namespace {

constexpr char16_t kUndefined = 0xFFFD;

// The converter's name for a Firebird character set name.
QString systemName(const QString& fb)
{
    static const QRegularExpression win(QStringLiteral("^WIN(12\\d\\d)$"));
    static const QRegularExpression iso(QStringLiteral("^ISO8859_(\\d+)$"));
    static const QRegularExpression dos(QStringLiteral("^DOS(\\d+)$"));
    QRegularExpressionMatch m;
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

#ifndef Q_OS_WIN
// Runs the converter over size bytes at data, into room bytes to start with.
// Input it cannot convert is replaced by substitute, one byte at a time; with
// no substitute the run stops there and *stoppedAt is its offset (otherwise
// -1). Each round consumes input or doubles the room, so the loop ends.
QByteArray runConverter(iconv_t cd, const char* data, qsizetype size, qsizetype room, QByteArrayView substitute,
                        qsizetype* stoppedAt)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QByteArray out(room + 16, '\0');
    char* inPtr = const_cast<char*>(data);
    size_t inLeft = static_cast<size_t>(size);
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const auto grow = [&](qsizetype atLeast) {
        const qsizetype used = outPtr - out.data();
        out.resize(std::max(out.size() * 2, used + atLeast));
        outPtr = out.data() + used;
        outLeft = static_cast<size_t>(out.size() - used);
    };
    *stoppedAt = -1;
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow(0);
            continue;
        }
        if (substitute.isEmpty()) {
            *stoppedAt = inPtr - data;
            return {};
        }
        if (outLeft < static_cast<size_t>(substitute.size()))
            grow(substitute.size());
        memcpy(outPtr, substitute.data(), static_cast<size_t>(substitute.size()));
        outPtr += substitute.size();
        outLeft -= static_cast<size_t>(substitute.size());
        ++inPtr;
        --inLeft;
    }
    // A set that composes a letter with the mark after it (WIN1255, WIN1258)
    // holds the last letter back until told the text has ended.
    if (outLeft < 16)
        grow(16);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.truncate(outPtr - out.data());
    return out;
}
#endif

} // namespace

std::unique_ptr<TextCodec> TextCodec::open(const QString& firebirdCharset)
{
    std::unique_ptr<TextCodec> codec(new TextCodec);
    codec->name_ = firebirdCharset.trimmed().toUpper();
    const QString& name = codec->name_;
    if (name == QLatin1String("UTF8") || name == QLatin1String("UNICODE_FSS")) {
        codec->mode_ = Mode::Utf8;
        return codec;
    }
    // Without a character set the server passes bytes as they are stored;
    // the system's own encoding is the best guess at what they mean.
    if (name.isEmpty() || name == QLatin1String("NONE") || name == QLatin1String("OCTETS")) {
#ifdef Q_OS_WIN
        // Qt's conversion to the system's code page does not say when a
        // character is missing there; the code page's own converter does.
        codec->codePage_ = GetACP();
        codec->fillTable();
#else
        codec->mode_ = Mode::Local8Bit;
#endif
        return codec;
    }
    if (!codec->openConverter(systemName(name)))
        return nullptr;
    codec->fillTable();
    return codec;
}

#ifdef Q_OS_WIN

bool TextCodec::openConverter(const QString& sys)
{
    bool ok = false;
    if (sys.startsWith(QLatin1String("CP")))
        codePage_ = sys.mid(2).toUInt(&ok);
    else if (sys.startsWith(QLatin1String("ISO-8859-")))
        codePage_ = 28590 + sys.mid(9).toUInt(&ok);
    else if (sys == QLatin1String("KOI8-R"))
        codePage_ = 20866, ok = true;
    else if (sys == QLatin1String("KOI8-U"))
        codePage_ = 21866, ok = true;
    return ok && IsValidCodePage(codePage_);
}

TextCodec::~TextCodec() = default;

// A code page of one byte a character decodes byte by byte, so its table is
// the whole of it; a byte it does not define fails alone.
void TextCodec::fillTable()
{
    CPINFO info;
    if (!GetCPInfo(codePage_, &info) || info.MaxCharSize != 1)
        return;
    std::array<char16_t, 256> table{};
    table.fill(kUndefined);
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        wchar_t out = 0;
        if (MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) == 1)
            table[static_cast<std::size_t>(b)] = static_cast<char16_t>(out);
    }
    useTable(table);
}

#else

bool TextCodec::openConverter(const QString& sys)
{
    const QByteArray sysName = sys.toLatin1();
    iconv_t to = iconv_open(sysName.constData(), "UTF-8");
    if (to == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_t from = iconv_open("UTF-8", sysName.constData());
    if (from == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(to);
        return false;
    }
    toCharset_ = to;
    fromCharset_ = from;
    return true;
}

TextCodec::~TextCodec()
{
    if (toCharset_)
        iconv_close(static_cast<iconv_t>(toCharset_));
    if (fromCharset_)
        iconv_close(static_cast<iconv_t>(fromCharset_));
}

// The set goes by table only when every byte alone either is one BMP
// character or is not defined. A lead byte of a multi-byte set is
// incomplete alone; a set that composes letters with the marks after them
// (WIN1255, WIN1258) holds the letter back until the flush. Either keeps the
// converter, which sees the bytes in context.
void TextCodec::fillTable()
{
    auto cd = static_cast<iconv_t>(fromCharset_);
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[16] = {};
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno != EILSEQ)
                return;
            table[static_cast<std::size_t>(b)] = kUndefined;
            continue;
        }
        const size_t converted = sizeof out - outLeft;
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)
            || sizeof out - outLeft != converted)
            return;
        const QString c = QString::fromUtf8(out, static_cast<qsizetype>(converted));
        if (c.size() != 1 || c.at(0).isSurrogate())
            return;
        table[static_cast<std::size_t>(b)] = c.at(0).unicode();
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    useTable(table);
}

#endif

void TextCodec::useTable(const std::array<char16_t, 256>& toUnicode)
{
    toUnicode_ = toUnicode;
    for (int b = 0; b < 256; ++b) {
        const char16_t u = toUnicode_[static_cast<std::size_t>(b)];
        if (u != kUndefined)
            fromUnicode_.insert(u, static_cast<char>(b));
    }
    mode_ = Mode::Table;
}

QByteArray TextCodec::encode(const QString& text, qsizetype* missing) const
{
    *missing = -1;
    if (mode_ == Mode::Utf8 || mode_ == Mode::Local8Bit) {
        // toUtf8() and toLocal8Bit() put "?" or U+FFFD in place of what they
        // cannot encode (half a surrogate pair); an encoder counts it. (The
        // system's encoding here is UTF-8: Qt takes it so on every system
        // but Windows, where the code page's converter serves instead.)
        const auto encoding = mode_ == Mode::Utf8 ? QStringConverter::Utf8 : QStringConverter::System;
        QStringEncoder whole(encoding, QStringConverter::Flag::Stateless);
        QByteArray bytes = whole.encode(text);
        if (!whole.hasError())
            return bytes;
        // Character by character, to find the first one that does not fit.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                                    ? 2
                                    : 1;
            QStringEncoder one(encoding, QStringConverter::Flag::Stateless);
            const QByteArray ignored = one.encode(QStringView(text).sliced(i, n));
            if (one.hasError()) {
                *missing = i;
                return {};
            }
            i += n - 1;
        }
        *missing = 0; // the whole failed though every character fits: no single culprit
        return {};
    }
    if (mode_ == Mode::Table) {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        char* out = bytes.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto it = fromUnicode_.constFind(text.at(i).unicode());
            if (it == fromUnicode_.cend()) {
                *missing = i;
                return {};
            }
            *out++ = *it;
        }
        return bytes;
    }
#ifdef Q_OS_WIN
    const std::wstring wide = text.toStdWString();
    // Character by character on failure, to find the one that does not fit.
    // A refused call (0 for some input) is a failure too, never an empty text.
    const auto convert = [this](const wchar_t* w, int n, char* out, int outSize) {
        BOOL usedDefault = FALSE;
        // UTF-8 and UTF-7 take no default character and no best-fit flag;
        // UTF-8 refuses half a surrogate pair when asked to.
        const DWORD flags = codePage_ == CP_UTF8 ? WC_ERR_INVALID_CHARS
                            : codePage_ == CP_UTF7 ? 0
                                                   : WC_NO_BEST_FIT_CHARS;
        const int r = WideCharToMultiByte(codePage_, flags, w, n, out, outSize, nullptr,
                                          codePage_ == CP_UTF7 || codePage_ == CP_UTF8 ? nullptr : &usedDefault);
        return usedDefault || (r == 0 && n > 0) ? -1 : r;
    };
    const int needed = convert(wide.data(), int(wide.size()), nullptr, 0);
    if (needed >= 0 || wide.empty()) {
        QByteArray out(needed, '\0');
        if (needed > 0)
            convert(wide.data(), int(wide.size()), out.data(), needed);
        return out;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (convert(reinterpret_cast<const wchar_t*>(text.utf16() + i), n, nullptr, 0) < 0) {
            *missing = i;
            return {};
        }
        i += n - 1;
    }
    // The whole did not fit though every character alone does: no single
    // culprit, so the text is refused from its start.
    *missing = 0;
    return {};
#else
    const QByteArray in = text.toUtf8();
    qsizetype stoppedAt = -1;
    QByteArray out = runConverter(static_cast<iconv_t>(toCharset_), in.constData(), in.size(), in.size(), {},
                                  &stoppedAt);
    // EILSEQ (no such character in the set) or EINVAL: the character where
    // the converter stopped.
    if (stoppedAt >= 0)
        *missing = QString::fromUtf8(in.constData(), stoppedAt).size();
    return out;
#endif
}

QString TextCodec::decode(const char* data, qsizetype size) const
{
    if (size <= 0)
        return QString();
    if (mode_ == Mode::Table) {
        QString text(size, Qt::Uninitialized);
        QChar* out = text.data();
        for (qsizetype i = 0; i < size; ++i)
            out[i] = QChar(toUnicode_[static_cast<unsigned char>(data[i])]);
        return text;
    }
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
    // A byte the set does not define: U+FFFD in its place, then go on.
    qsizetype ignored = -1;
    return QString::fromUtf8(runConverter(static_cast<iconv_t>(fromCharset_), data, size, size * 4,
                                          QByteArrayView("\xEF\xBF\xBD", 3), &ignored));
#endif
}

} // namespace Bibl
