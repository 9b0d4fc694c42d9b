#include "core/db/Cursor.h"

#include <iberror.h>

#include <algorithm>
#include <cstring>

namespace db {

namespace {

// Character set id of OCTETS: bytes with no text meaning.
constexpr int kOctets = 1;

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

// The 8-byte words one column's value takes in the output area (a VARCHAR's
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

Field describe(const XSQLVAR& v, const Bibl::TextCodec& codec)
{
    Field f;
    f.name = codec.decode(v.aliasname, v.aliasname_length);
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
    case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TIMESTAMP: case SQL_BOOLEAN: case SQL_ARRAY: case SQL_NULL:
        break;
    default:
        throw Bibl::Error(QStringLiteral("Kolumna %1 ma typ danych, którego program nie obsługuje (kod %2).")
                              .arg(f.name)
                              .arg(f.sqlType));
    }
    return f;
}

} // namespace

// The output area the client fetches a row into: each value at an 8-byte
// boundary of one buffer.
struct Cursor::Output {
    Sqlda sqlda{1};
    std::unique_ptr<qint64[]> buffer;
    std::unique_ptr<short[]> indicators;
};

Cursor::Cursor(isc_db_handle* database, isc_tr_handle* transaction, unsigned short dialect)
    : database_(database), transaction_(transaction), dialect_(dialect), out_(std::make_unique<Output>())
{
}

Cursor::~Cursor() = default;

void Cursor::prepare(const QByteArray& text, const Bibl::TextCodec& codec)
{
    const FbApi& fb = client();
    Status status;
    fb.isc_dsql_allocate_statement(&status, database_, &handle_);
    status.check();
    // Longer texts go as a terminated string (length 0), as the client takes them.
    const auto length = static_cast<unsigned short>(text.size() <= 0xffff ? text.size() : 0);
    fb.isc_dsql_prepare(&status, transaction_, &handle_, length, text.constData(), dialect_, out_->sqlda.get());
    status.check();
    const short columns = out_->sqlda.get()->sqld;
    if (columns > out_->sqlda.get()->sqln) {
        out_->sqlda = Sqlda(columns);
        fb.isc_dsql_describe(&status, &handle_, dialect_, out_->sqlda.get());
        status.check();
    }

    const int type = statementType(fb, &handle_);
    const bool select = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    singleRow_ = type == isc_info_sql_stmt_exec_procedure && columns > 0;
    if (!select && !singleRow_)
        throw Bibl::Error(QStringLiteral("Polecenie nie zwraca wierszy, więc nie zostało wykonane: tu wykonuje się "
                                         "tylko zapytania, których wynik można pokazać (SELECT, EXECUTE PROCEDURE "
                                         "z wartościami wyjściowymi)."));
    {
        Sqlda in(1);
        fb.isc_dsql_describe_bind(&status, &handle_, dialect_, in.get());
        status.check();
        if (in.get()->sqld > 0)
            throw Bibl::Error(QStringLiteral("Polecenie ma parametry (%1), a ich wartości nie można tu podać; "
                                             "polecenie nie zostało wykonane.")
                                  .arg(in.get()->sqld));
    }

    XSQLDA* out = out_->sqlda.get();
    size_t words = 0;
    fields_.clear();
    fields_.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        fields_.push_back(describe(out->sqlvar[i], codec));
        words += valueWords(out->sqlvar[i]);
    }
    out_->buffer.reset(new qint64[words + 1]());
    out_->indicators.reset(new short[static_cast<size_t>(columns) + 1]());
    words = 0;
    for (int i = 0; i < columns; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(out_->buffer.get() + words);
        v.sqlind = out_->indicators.get() + i;
        words += valueWords(v);
        v.sqltype = static_cast<short>(v.sqltype | 1); // every column reports NULL the same way
    }
    rows_.start(columns);
}

void Cursor::execute()
{
    Status status;
    if (singleRow_) {
        client().isc_dsql_execute2(&status, transaction_, &handle_, dialect_, nullptr, out_->sqlda.get());
        status.check();
        encodeRow();
        eof_ = true;
    } else {
        client().isc_dsql_execute(&status, transaction_, &handle_, dialect_, nullptr);
        status.check();
    }
}

RowChunk Cursor::fetch(int rows)
{
    try {
        if (rows_.full()) {
            rows_.next();
            handedOver_ = 0;
        }
        const FbApi& fb = client();
        const int wanted = std::min(rows, kChunkRows);
        Status status;
        while (!eof_ && rows_.rows() < wanted) {
            const ISC_STATUS r = fb.isc_dsql_fetch(&status, &handle_, dialect_, out_->sqlda.get());
            if (r == 100) {
                eof_ = true;
                break;
            }
            if (r != 0)
                status.raise();
            encodeRow();
        }
        RowChunk chunk;
        if (rows_.rows() > handedOver_) {
            chunk = rows_.chunk();
            handedOver_ = rows_.rows();
        }
        if (eof_)
            rows_.release();
        return chunk;
    } catch (...) {
        eof_ = true;
        throw;
    }
}

void Cursor::encodeRow()
{
    const XSQLDA* out = out_->sqlda.get();
    rows_.beginRow();
    const int columns = static_cast<int>(fields_.size());
    for (int i = 0; i < columns; ++i) {
        const XSQLVAR& v = out->sqlvar[i];
        const Field& f = fields_[static_cast<size_t>(i)];
        if (*v.sqlind < 0 || f.sqlType == SQL_NULL)
            rows_.addNull(i);
        else if (f.sqlType == SQL_BLOB)
            readBlob(v.sqldata);
        else
            rows_.addValue(f, v.sqldata);
    }
}

void Cursor::readBlob(const char* sqldata)
{
    // Read now, while the cursor's transaction context is certain; a failure
    // belongs to the fetch, not to a later repaint.
    const FbApi& fb = client();
    ISC_QUAD id;
    std::memcpy(&id, sqldata, sizeof id);
    BlobHandle blob;
    Status status;
    fb.isc_open_blob2(&status, database_, transaction_, &blob, &id, 0, nullptr);
    status.check();
    blob_.clear();
    char segment[32768];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS r = fb.isc_get_segment(&status, &blob, &got, sizeof segment, segment);
        if (r == isc_segstr_eof)
            break;
        if (r != 0 && r != isc_segment)
            status.raise();
        blob_.insert(blob_.end(), segment, segment + got);
    }
    fb.isc_close_blob(&status, &blob);
    status.check();
    blob.release();
    rows_.addBytes(blob_.data(), blob_.size());
}

void Cursor::free()
{
    Status status;
    client().isc_dsql_free_statement(&status, &handle_, DSQL_drop);
    if (status.failed()) {
        handle_.reset();
        status.raise();
    }
    handle_.release();
}

void Cursor::discard() noexcept
{
    handle_.reset();
}

} // namespace db
