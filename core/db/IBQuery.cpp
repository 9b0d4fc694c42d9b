#include "core/db/IBQuery.h"

#include <QDate>
#include <QLocale>
#include <QScopeGuard>
#include <QTime>

#include <iberror.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace db {

namespace {

// Character set id of OCTETS: bytes with no text meaning.
constexpr int kOctets = 1;

// A column's value in the row buffer: fixed-size types take their own size,
// text of varying length and blobs a length (LEB128) and their bytes, so a
// VARCHAR costs what it holds, not what it was declared to hold.
int fixedSize(const TField& f)
{
    switch (f.sqlType) {
    case SQL_SHORT: return 2;
    case SQL_LONG: return 4;
    case SQL_INT64: return 8;
    case SQL_FLOAT: return 4;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return 8;
    case SQL_TYPE_DATE: return 4;
    case SQL_TYPE_TIME: return 4;
    case SQL_TIMESTAMP: return 8;
    case SQL_BOOLEAN: return 1;
    case SQL_TEXT: return f.sqlLen;
    case SQL_ARRAY:
    case SQL_NULL: return 0;
    default: return -1; // SQL_VARYING, SQL_BLOB
    }
}

void putLength(std::vector<char>& out, size_t n)
{
    do {
        auto byte = static_cast<unsigned char>(n & 0x7f);
        n >>= 7;
        if (n)
            byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (n);
}

size_t getLength(const char*& p)
{
    size_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    return n;
}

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

// Digits without group separators, so that a copied value pastes as a number.
QString scaledInteger(qint64 value, int scale, const QLocale& loc)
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
        digits.insert(digits.size() - places, loc.decimalPoint());
    }
    if (negative)
        digits.prepend(loc.negativeSign());
    return digits;
}

// The shortest text that reads back as the same value (a FLOAT 1.1 is
// "1,1", not the double 1.10000002384186).
template <class T>
QString shortestFloat(T value, const QLocale& loc)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString s = QString::fromLatin1(buffer, r.ptr - buffer);
    s.replace(QLatin1Char('.'), loc.decimalPoint());
    if (s.startsWith(QLatin1Char('-')))
        s.replace(0, 1, loc.negativeSign());
    return s;
}

QDate iscDate(ISC_DATE d)
{
    // Days since 17 November 1858, the day before Julian day 2400001.
    return QDate::fromJulianDay(qint64(d) + 2400001);
}

// The regional time format with seconds, without the time-zone name that
// Qt's long format adds (a TIME value has no zone); fractions of a second,
// which Firebird keeps in tenths of a millisecond, are shown when present.
QString iscTime(ISC_TIME t, const QLocale& loc)
{
    QString format = loc.timeFormat(QLocale::LongFormat);
    QString cleaned;
    bool quoted = false;
    for (QChar c : std::as_const(format)) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        cleaned.append(c);
    }
    format = cleaned.trimmed();
    const unsigned fraction = t % 10000;
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        const qsizetype ss = format.indexOf(QLatin1String("ss"));
        if (ss >= 0)
            format.insert(ss + 2, QLatin1Char('\'') + loc.decimalPoint() + digits + QLatin1Char('\''));
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10));
    return loc.toString(time, format);
}

QString iscDateText(ISC_DATE d, const QLocale& loc)
{
    return loc.toString(iscDate(d), QLocale::ShortFormat);
}

// The statement's kind, from the server's answer to isc_info_sql_stmt_type.
int statementType(const FbApi& fb, isc_stmt_handle* stmt)
{
    const char items[] = {isc_info_sql_stmt_type};
    char answer[16] = {};
    Status st;
    fb.isc_dsql_sql_info(&st, stmt, sizeof items, items, sizeof answer, answer);
    st.check();
    if (answer[0] != isc_info_sql_stmt_type)
        throw Bibl::Error(QStringLiteral("Serwer nie podał rodzaju polecenia."));
    const auto length = static_cast<short>(fb.isc_vax_integer(answer + 1, 2));
    if (length <= 0 || length > 4)
        throw Bibl::Error(QStringLiteral("Serwer nie podał rodzaju polecenia."));
    return static_cast<int>(fb.isc_vax_integer(answer + 3, length));
}

// The 8-byte words one column's value takes in the row buffer (a VARCHAR's
// length comes before its bytes).
size_t valueWords(const XSQLVAR& v)
{
    const size_t bytes = static_cast<size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    return (bytes + 7) / 8;
}

// An XSQLDA of n variables in memory of its own.
struct Sqlda {
    explicit Sqlda(short n) : memory(new char[XSQLDA_LENGTH(n)]())
    {
        get()->version = SQLDA_VERSION1;
        get()->sqln = n;
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(memory.get()); }
    std::unique_ptr<char[]> memory;
};

} // namespace

// A prepared statement with its output area.
struct TIBQuery::Statement {
    StmtHandle handle;
    Sqlda out{1};
    std::unique_ptr<qint64[]> buffer; // 8-byte aligned values of one row
    std::unique_ptr<short[]> indicators;
    std::vector<TField> fields;
    std::vector<char> blob; // one blob's bytes as they are read
    unsigned short dialect = 3;
    int nullBytes = 0;
};

TIBQuery::TIBQuery(TIBDatabase* database, TIBTransaction* transaction)
    : database_(database), transaction_(transaction)
{
}

TIBQuery::~TIBQuery() = default;

void TIBQuery::Open()
{
    if (active_)
        return;
    database_->CheckActive();
    if (SQL.trimmed().isEmpty())
        throw Bibl::Error(QStringLiteral("Brak polecenia SQL do wykonania."));
    if (!codec_ || codec_->charsetName() != database_->CharacterSet().trimmed().toUpper())
        codec_ = connectionCodec(database_->CharacterSet());
    // Checked before anything goes to the server.
    const QByteArray text = statementText(*codec_, SQL);

    const FbApi& fb = Client();
    transaction_->StartTransaction();
    // A statement that fails ends the transaction it ran in when no other
    // dataset uses it, so that the next run does not go on in its snapshot.
    // Rolled back: the server has already undone the failed statement's own
    // changes, and the error that counts is the statement's.
    bool opened = false;
    const auto endTransactionOnFailure = qScopeGuard([&] {
        if (!opened && !database_->anyDataSetOpen(this))
            transaction_->Rollback();
    });
    auto st = std::make_unique<Statement>();
    st->dialect = database_->SQLDialect();
    Status status;
    fb.isc_dsql_allocate_statement(&status, database_->handle(), &st->handle);
    status.check();
    // Longer texts go as a terminated string (length 0), as the client takes them.
    const auto length = static_cast<unsigned short>(text.size() <= 0xffff ? text.size() : 0);
    fb.isc_dsql_prepare(&status, transaction_->handle(), &st->handle, length, text.constData(), st->dialect,
                        st->out.get());
    status.check();
    const short columns = st->out.get()->sqld;
    if (columns > st->out.get()->sqln) {
        st->out = Sqlda(columns);
        fb.isc_dsql_describe(&status, &st->handle, st->dialect, st->out.get());
        status.check();
    }

    const int type = statementType(fb, &st->handle);
    const bool select = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    const bool procedure = type == isc_info_sql_stmt_exec_procedure && columns > 0;
    if (!select && !procedure)
        throw Bibl::Error(QStringLiteral("Polecenie nie zwraca wierszy, więc nie zostało wykonane: tu wykonuje się "
                                         "tylko zapytania, których wynik można pokazać (SELECT, EXECUTE PROCEDURE "
                                         "z wartościami wyjściowymi)."));
    {
        Sqlda in(1);
        fb.isc_dsql_describe_bind(&status, &st->handle, st->dialect, in.get());
        status.check();
        if (in.get()->sqld > 0)
            throw Bibl::Error(QStringLiteral("Polecenie ma parametry (%1), a ich wartości nie można tu podać; "
                                             "polecenie nie zostało wykonane.")
                                  .arg(in.get()->sqld));
    }

    // One buffer for a row's values, each at an 8-byte boundary.
    XSQLDA* out = st->out.get();
    size_t words = 0;
    st->fields.resize(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        TField& f = st->fields[static_cast<size_t>(i)];
        f.FieldName = codec_->decode(v.aliasname, v.aliasname_length);
        f.sqlType = static_cast<short>(v.sqltype & ~1);
        f.sqlScale = v.sqlscale;
        f.sqlSubType = v.sqlsubtype;
        f.sqlLen = v.sqllen;
        switch (f.sqlType) {
        case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT:
            f.numeric = true;
            break;
        case SQL_TEXT: case SQL_VARYING:
            f.binary = (v.sqlsubtype & 0xff) == kOctets;
            break;
        case SQL_BLOB:
            f.binary = v.sqlsubtype != isc_blob_text;
            break;
        case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TIMESTAMP: case SQL_BOOLEAN: case SQL_ARRAY:
        case SQL_NULL:
            break;
        default:
            throw Bibl::Error(QStringLiteral("Kolumna %1 ma typ danych, którego program nie obsługuje (kod %2).")
                                  .arg(f.FieldName)
                                  .arg(f.sqlType));
        }
        words += valueWords(v);
    }
    st->buffer.reset(new qint64[words + 1]());
    st->indicators.reset(new short[static_cast<size_t>(columns) + 1]());
    words = 0;
    for (int i = 0; i < columns; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(st->buffer.get() + words);
        v.sqlind = st->indicators.get() + i;
        words += valueWords(v);
        v.sqltype = static_cast<short>(v.sqltype | 1); // every column reports NULL the same way
    }
    st->nullBytes = (columns + 7) / 8;

    std::vector<Chunk> chunks;
    bool eof = false;
    staging_.clear();
    stagingOffsets_.clear();
    if (procedure) {
        fb.isc_dsql_execute2(&status, transaction_->handle(), &st->handle, st->dialect, nullptr, out);
        status.check();
        stagingOffsets_.push_back(0);
        encodeRow(*st);
        chunks.push_back(stagedChunk());
        eof = true;
    } else {
        fb.isc_dsql_execute(&status, transaction_->handle(), &st->handle, st->dialect, nullptr);
        status.check();
        fetchChunk(*st, chunks, eof, FirstRows);
    }
    if (eof)
        freeStaging();

    if (link_)
        link_->DataSetChanging();
    fields_ = st->fields;
    statement_ = std::move(st);
    chunks_ = std::move(chunks);
    recordCount_ = chunks_.empty() ? 0 : chunks_.front().rows;
    eof_ = eof;
    connectionLost_ = false;
    active_ = true;
    opened = true;
    if (link_)
        link_->DataSetChanged();
}

void TIBQuery::encodeRow(Statement& st)
{
    XSQLDA* out = st.out.get();
    const size_t start = staging_.size();
    staging_.resize(start + static_cast<size_t>(st.nullBytes), '\0');
    const int columns = static_cast<int>(st.fields.size());
    for (int i = 0; i < columns; ++i) {
        const XSQLVAR& v = out->sqlvar[i];
        const TField& f = st.fields[static_cast<size_t>(i)];
        if (*v.sqlind < 0 || f.sqlType == SQL_NULL) {
            staging_[start + static_cast<size_t>(i / 8)] |= static_cast<char>(1 << (i % 8));
            continue;
        }
        switch (f.sqlType) {
        case SQL_VARYING: {
            const auto n = static_cast<size_t>(load<unsigned short>(v.sqldata));
            putLength(staging_, n);
            staging_.insert(staging_.end(), v.sqldata + 2, v.sqldata + 2 + n);
            break;
        }
        case SQL_BLOB: {
            // Read now, while the cursor's transaction context is certain;
            // a failure belongs to the fetch, not to a later repaint.
            const FbApi& fb = Client();
            ISC_QUAD id = load<ISC_QUAD>(v.sqldata);
            BlobHandle blob;
            Status status;
            fb.isc_open_blob2(&status, database_->handle(), transaction_->handle(), &blob, &id, 0, nullptr);
            status.check();
            st.blob.clear();
            char segment[32768];
            for (;;) {
                unsigned short got = 0;
                const ISC_STATUS r = fb.isc_get_segment(&status, &blob, &got, sizeof segment, segment);
                if (r == isc_segstr_eof)
                    break;
                if (r != 0 && r != isc_segment)
                    status.raise();
                st.blob.insert(st.blob.end(), segment, segment + got);
            }
            fb.isc_close_blob(&status, &blob);
            status.check();
            blob.release();
            putLength(staging_, st.blob.size());
            staging_.insert(staging_.end(), st.blob.begin(), st.blob.end());
            break;
        }
        default: {
            const int n = fixedSize(f);
            staging_.insert(staging_.end(), v.sqldata, v.sqldata + n);
            break;
        }
        }
    }
}

void TIBQuery::fetchChunk(Statement& st, std::vector<Chunk>& into, bool& eof, int limit)
{
    const FbApi& fb = Client();
    // A chunk that is not full yet is rebuilt with the further rows; its
    // rows are still staged.
    const bool extend = !into.empty() && into.back().rows < BufferChunks;
    if (!extend) {
        staging_.clear();
        stagingOffsets_.clear();
    }
    const size_t before = stagingOffsets_.size();
    const auto wanted = static_cast<size_t>(extend ? BufferChunks : std::min(limit, BufferChunks));
    Status status;
    while (stagingOffsets_.size() < wanted) {
        const ISC_STATUS r = fb.isc_dsql_fetch(&status, &st.handle, st.dialect, st.out.get());
        if (r == 100) {
            eof = true;
            break;
        }
        if (r != 0)
            status.raise();
        stagingOffsets_.push_back(static_cast<uint32_t>(staging_.size()));
        encodeRow(st);
    }
    if (stagingOffsets_.size() == before)
        return;
    if (staging_.size() > UINT32_MAX)
        throw Bibl::Error(QStringLiteral("Wiersze wyniku są za duże, by je pokazać."));
    Chunk c = stagedChunk();
    if (extend)
        into.back() = std::move(c);
    else
        into.push_back(std::move(c));
}

TIBQuery::Chunk TIBQuery::stagedChunk() const
{
    Chunk c;
    c.rows = static_cast<int>(stagingOffsets_.size());
    c.bytes = staging_.size();
    c.data.reset(new char[c.bytes]);
    std::memcpy(c.data.get(), staging_.data(), c.bytes);
    c.offsets.reset(new uint32_t[stagingOffsets_.size()]);
    std::memcpy(c.offsets.get(), stagingOffsets_.data(), stagingOffsets_.size() * sizeof(uint32_t));
    return c;
}

void TIBQuery::freeStaging()
{
    std::vector<char>().swap(staging_);
    std::vector<uint32_t>().swap(stagingOffsets_);
}

int TIBQuery::FetchNext()
{
    if (!active_ || eof_)
        return 0;
    const qsizetype before = recordCount_;
    try {
        bool eof = false;
        fetchChunk(*statement_, chunks_, eof);
        // Every chunk but the last is full.
        if (!chunks_.empty())
            recordCount_ = qsizetype(chunks_.size() - 1) * BufferChunks + chunks_.back().rows;
        eof_ = eof;
    } catch (const FbError& e) {
        eof_ = true;
        connectionLost_ = e.connectionLost();
        throw;
    } catch (...) {
        eof_ = true;
        throw;
    }
    if (eof_)
        freeStaging();
    return static_cast<int>(recordCount_ - before);
}

void TIBQuery::Close()
{
    if (!active_)
        return;
    if (link_)
        link_->DataSetChanging();
    std::unique_ptr<Statement> st = std::move(statement_);
    const bool lost = std::exchange(connectionLost_, false);
    active_ = false;
    eof_ = true;
    fields_.clear();
    chunks_.clear();
    recordCount_ = 0;
    freeStaging();
    if (link_)
        link_->DataSetChanged();

    if (lost) {
        // Nothing is left on the server to free or commit; the client's
        // local handle goes, the transaction waits for the next connect or
        // disconnect, which forgets the lost attachment.
        st->handle.reset();
        return;
    }
    Status status;
    Client().isc_dsql_free_statement(&status, &st->handle, DSQL_drop);
    if (status.failed()) {
        st->handle.reset();
        status.raise();
    }
    st->handle.release();
    transaction_->DataSetClosed(database_->anyDataSetOpen(this));
}

const char* TIBQuery::rowData(qsizetype row) const
{
    const Chunk& c = chunks_[static_cast<size_t>(row / BufferChunks)];
    return c.data.get() + c.offsets[static_cast<size_t>(row % BufferChunks)];
}

bool TIBQuery::IsNull(qsizetype row, int column) const
{
    const char* p = rowData(row);
    return (static_cast<unsigned char>(p[column / 8]) >> (column % 8)) & 1;
}

const char* TIBQuery::valueData(qsizetype row, int column) const
{
    const char* const start = rowData(row);
    const char* p = start + (fields_.size() + 7) / 8;
    for (int i = 0; i < column; ++i) {
        if ((static_cast<unsigned char>(start[i / 8]) >> (i % 8)) & 1)
            continue;
        const int n = fixedSize(fields_[static_cast<size_t>(i)]);
        if (n >= 0)
            p += n;
        else
            p += getLength(p);
    }
    return p;
}

QString TIBQuery::AsText(qsizetype row, int column) const
{
    if (IsNull(row, column))
        return QString();
    const TField& f = fields_[static_cast<size_t>(column)];
    const char* p = valueData(row, column);
    const QLocale loc;
    switch (f.sqlType) {
    case SQL_SHORT: return scaledInteger(load<qint16>(p), f.sqlScale, loc);
    case SQL_LONG: return scaledInteger(load<qint32>(p), f.sqlScale, loc);
    case SQL_INT64: return scaledInteger(load<qint64>(p), f.sqlScale, loc);
    case SQL_FLOAT: return shortestFloat(load<float>(p), loc);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return shortestFloat(load<double>(p), loc);
    case SQL_TYPE_DATE: return iscDateText(load<ISC_DATE>(p), loc);
    case SQL_TYPE_TIME: return iscTime(load<ISC_TIME>(p), loc);
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return iscDateText(ts.timestamp_date, loc) + QLatin1Char(' ') + iscTime(ts.timestamp_time, loc);
    }
    case SQL_BOOLEAN: return *p ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case SQL_TEXT:
        return f.binary ? hex(p, static_cast<size_t>(f.sqlLen)) : codec_->decode(p, f.sqlLen);
    case SQL_VARYING:
    case SQL_BLOB: {
        const size_t n = getLength(p);
        return f.binary ? hex(p, n) : codec_->decode(p, static_cast<qsizetype>(n));
    }
    case SQL_ARRAY: return QStringLiteral("(ARRAY)");
    default: return QString();
    }
}

QString TIBQuery::TextHead(qsizetype row, int column, qsizetype maxLength, bool* more) const
{
    *more = false;
    if (IsNull(row, column) || maxLength <= 0)
        return QString();
    const TField& f = fields_[static_cast<size_t>(column)];
    QString text;
    if (f.sqlType == SQL_TEXT || f.sqlType == SQL_VARYING || f.sqlType == SQL_BLOB) {
        const char* p = valueData(row, column);
        const size_t size = f.sqlType == SQL_TEXT ? static_cast<size_t>(f.sqlLen) : getLength(p);
        // Hex takes two digits a byte; a character of any connection
        // character set takes at most four bytes and gives at least one
        // UTF-16 unit, so the first maxLength units come whole from that
        // many bytes; a character cut at the end of them lies beyond.
        const size_t limit = f.binary ? static_cast<size_t>(maxLength) / 2 + 1 : static_cast<size_t>(maxLength) * 4;
        const size_t taken = std::min(size, limit);
        text = f.binary ? hex(p, taken) : codec_->decode(p, static_cast<qsizetype>(taken));
        *more = taken < size;
    } else {
        text = AsText(row, column);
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

size_t TIBQuery::BufferBytes() const
{
    size_t total = staging_.capacity() + stagingOffsets_.capacity() * sizeof(uint32_t)
                   + chunks_.capacity() * sizeof(Chunk);
    for (const Chunk& c : chunks_)
        total += c.bytes + static_cast<size_t>(c.rows) * sizeof(uint32_t);
    return total;
}

} // namespace db
