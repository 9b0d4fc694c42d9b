/*
 * Runs one statement through one of two client interfaces: the object interface (Objects) when the
 * constructor gets an attachment and a transaction, else the C API with an XSQLDA (Output).
 * prepare refuses statements that give no rows or take parameters, fills fields_ and sizes the row
 * buffer. execute starts the statement, and fetch reads rows into rows_. Both interfaces pass each
 * value through addColumn, so the chunks look the same either way. The calls go in order: prepare,
 * execute, fetch until eof(), then free, or discard when the attachment is gone.
 */
#include "core/db/Cursor.h"

#include "core/db/FbObjects.h"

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
    // The answer is laid out as the item byte, a two-byte little-endian length, then the value in
    // that many bytes. Bounding the length to 1..4 keeps the read at answer+3 inside the 16-byte
    // buffer.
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
    // The type is compared without its NULL bit. Worked example: an INTEGER (sqllen 4) takes 1
    // word, and a VARCHAR(10) takes 10+2 = 12 bytes, rounded up to 2 words.
    const size_t bytes = static_cast<size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    return (bytes + 7) / 8;
}

// An XSQLDA of n variables in memory of its own.
struct Sqlda {
    // The trailing () zeroes the whole area. version and sqln are set before the client sees it:
    // sqln tells the client how many variables fit.
    explicit Sqlda(short n) : memory(new char[XSQLDA_LENGTH(n)]())
    {
        get()->version = SQLDA_VERSION1;
        get()->sqln = n;
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(memory.get()); }
    std::unique_ptr<char[]> memory;
};

// A column as either interface describes it: the type without its NULL bit,
// and for text the character set in the subtype.
Field describe(QString name, short type, short subType, short scale, short length)
{
    Field f;
    f.name = std::move(name);
    f.sqlType = type;
    f.sqlScale = scale;
    f.sqlSubType = subType;
    f.sqlLen = length;
    switch (f.sqlType) {
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT:
        f.numeric = true;
        break;
    case SQL_TEXT: case SQL_VARYING:
        // Only the low byte of the subtype is compared, as the character set id.
        f.binary = (subType & 0xff) == kOctets;
        break;
    case SQL_BLOB:
        f.binary = subType != isc_blob_text;
        break;
    case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TIMESTAMP: case SQL_BOOLEAN: case SQL_ARRAY: case SQL_NULL:
        break;
    default:
        // An unknown type fails prepare, so such a statement never runs.
        throw Bibl::Error(QStringLiteral("Kolumna %1 ma typ danych, którego program nie obsługuje (kod %2).")
                              .arg(f.name)
                              .arg(f.sqlType));
    }
    return f;
}

Field describe(const XSQLVAR& v, const Bibl::TextCodec& codec)
{
    return describe(codec.decode(v.aliasname, v.aliasname_length), static_cast<short>(v.sqltype & ~1),
                    v.sqlsubtype, v.sqlscale, v.sqllen);
}

} // namespace

// The output area the client fetches a row into: each value at an 8-byte
// boundary of one buffer.
struct Cursor::Output {
    // Starts with room for one column; prepare makes a larger one when the statement has more.
    Sqlda sqlda{1};
    // qint64 elements keep every value on an 8-byte boundary.
    std::unique_ptr<qint64[]> buffer;
    std::unique_ptr<short[]> indicators;
};

// The statement, its output's description and the row buffer of the
// object interface: the client writes each row straight into the buffer, at
// the offsets the description gives.
struct Cursor::Objects {
    // The attachment and transaction are held as raw pointers and are not released here; only the
    // FbRef members own references.
    Objects(Firebird::IAttachment* a, Firebird::ITransaction* t) : status(clientMaster()), attachment(a), transaction(t) {}
    FbStatus status;
    Firebird::IAttachment* attachment;
    Firebird::ITransaction* transaction;
    FbRef<Firebird::IStatement> statement;
    FbRef<Firebird::IMessageMetadata> output;
    FbRef<Firebird::IResultSet> results;
    // Sized in prepareObjects from the metadata's message length, in whole qint64 words.
    std::unique_ptr<qint64[]> message;
    std::vector<unsigned> offsets;
    std::vector<unsigned> nullOffsets;
};

Cursor::Cursor(isc_db_handle database, isc_tr_handle transaction, unsigned short dialect,
               Firebird::IAttachment* attachment, Firebird::ITransaction* objectTransaction)
    : database_(database), transaction_(transaction), dialect_(dialect), out_(std::make_unique<Output>())
{
    // Both pointers are needed for the object path; with either one null, every call goes through
    // the C API.
    if (attachment && objectTransaction)
        objects_ = std::make_unique<Objects>(attachment, objectTransaction);
}

Cursor::~Cursor() = default;

void Cursor::checkKind(int type, int columns)
{
    const bool select = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    // Sets singleRow_ as a side effect. An EXECUTE PROCEDURE with no output columns (columns 0) is
    // refused like DDL.
    singleRow_ = type == isc_info_sql_stmt_exec_procedure && columns > 0;
    if (!select && !singleRow_)
        throw Bibl::Error(QStringLiteral("Polecenie nie zwraca wierszy, więc nie zostało wykonane: tu wykonuje się "
                                         "tylko zapytania, których wynik można pokazać (SELECT, EXECUTE PROCEDURE "
                                         "z wartościami wyjściowymi)."));
}

namespace {

[[noreturn]] void refuseParameters(int count)
{
    throw Bibl::Error(QStringLiteral("Polecenie ma parametry (%1), a ich wartości nie można tu podać; "
                                     "polecenie nie zostało wykonane.")
                          .arg(count));
}

} // namespace

// The statement's kind is checked before its input parameters, so a statement that gives no rows
// is reported as such even when it also has parameters.
void Cursor::prepareObjects(const QByteArray& text, const Bibl::TextCodec& codec)
{
    Objects& o = *objects_;
    FbStatus& st = o.status;
    o.statement.reset(o.attachment->prepare(&st, o.transaction, static_cast<unsigned>(text.size()), text.constData(),
                                            dialect_, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    const unsigned type = o.statement->getType(&st);
    st.check();
    o.output.reset(o.statement->getOutputMetadata(&st));
    st.check();
    const unsigned columns = o.output->getCount(&st);
    st.check();
    checkKind(static_cast<int>(type), static_cast<int>(columns));
    {
        // The input metadata is only counted; its reference is let go at the end of the block.
        FbRef<Firebird::IMessageMetadata> input(o.statement->getInputMetadata(&st));
        st.check();
        const unsigned parameters = input->getCount(&st);
        st.check();
        if (parameters > 0)
            refuseParameters(static_cast<int>(parameters));
    }

    Firebird::IMessageMetadata* out = o.output.get();
    fields_.clear();
    fields_.reserve(columns);
    o.offsets.resize(columns);
    o.nullOffsets.resize(columns);
    // Each call clears the status of the one before: checked one by one.
    const auto checked = [&st](auto answer) {
        st.check();
        return answer;
    };
    for (unsigned i = 0; i < columns; ++i) {
        // & ~1u drops the NULL bit, as the C API path does.
        const auto columnType = static_cast<short>(checked(out->getType(&st, i)) & ~1u);
        // Where the C API puts a text column's character set.
        const bool isText = columnType == SQL_TEXT || columnType == SQL_VARYING;
        const auto subType = static_cast<short>(isText ? checked(out->getCharSet(&st, i)) : checked(out->getSubType(&st, i)));
        const auto scale = static_cast<short>(checked(out->getScale(&st, i)));
        const auto length = static_cast<short>(checked(out->getLength(&st, i)));
        const char* alias = checked(out->getAlias(&st, i));
        o.offsets[i] = checked(out->getOffset(&st, i));
        o.nullOffsets[i] = checked(out->getNullOffset(&st, i));
        fields_.push_back(describe(codec.decode(alias, static_cast<qsizetype>(std::strlen(alias))), columnType,
                                   subType, scale, length));
    }
    const unsigned bytes = out->getMessageLength(&st);
    st.check();
    // The extra word covers a length that is not a multiple of 8. For example, 20 bytes gives
    // 20/8+1 = 3 words (24 bytes), zeroed.
    o.message.reset(new qint64[bytes / sizeof(qint64) + 1]());
    rows_.start(static_cast<int>(columns));
}

void Cursor::prepare(const QByteArray& text, const Bibl::TextCodec& codec)
{
    if (objects_) {
        prepareObjects(text, codec);
        return;
    }
    const FbApi& fb = client();
    Status status;
    // The statement handle is allocated in handle_, which free or discard later let go of.
    fb.isc_dsql_allocate_statement(&status, &database_, &handle_);
    status.check();
    // Longer texts go as a terminated string (length 0), as the client takes them.
    const auto length = static_cast<unsigned short>(text.size() <= 0xffff ? text.size() : 0);
    // With the one-variable sqlda, the client reports in sqld how many columns there really are.
    fb.isc_dsql_prepare(&status, &transaction_, &handle_, length, text.constData(), dialect_, out_->sqlda.get());
    status.check();
    const short columns = out_->sqlda.get()->sqld;
    // Worked example: 5 columns give sqld 5 > sqln 1, so a 5-variable sqlda is made and described
    // again.
    if (columns > out_->sqlda.get()->sqln) {
        out_->sqlda = Sqlda(columns);
        fb.isc_dsql_describe(&status, &handle_, dialect_, out_->sqlda.get());
        status.check();
    }

    checkKind(statementType(fb, &handle_), columns);
    {
        // Only sqld, the parameter count, is read, and the client reports it even when it exceeds
        // the one slot.
        Sqlda in(1);
        fb.isc_dsql_describe_bind(&status, &handle_, dialect_, in.get());
        status.check();
        if (in.get()->sqld > 0)
            refuseParameters(in.get()->sqld);
    }

    XSQLDA* out = out_->sqlda.get();
    size_t words = 0;
    fields_.clear();
    fields_.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        fields_.push_back(describe(out->sqlvar[i], codec));
        words += valueWords(out->sqlvar[i]);
    }
    // The +1 keeps the allocation non-empty when there are no columns, and the same holds for the
    // indicators.
    out_->buffer.reset(new qint64[words + 1]());
    out_->indicators.reset(new short[static_cast<size_t>(columns) + 1]());
    words = 0;
    // A second pass places each value at its running word offset. For example, INTEGER then
    // VARCHAR(10) get words 0 and 1, out of 3 words in all.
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
    if (objects_) {
        Objects& o = *objects_;
        if (singleRow_) {
            // The single row comes back from execute itself; eof_ makes later fetches read
            // nothing.
            o.statement->execute(&o.status, o.transaction, nullptr, nullptr, o.output.get(), o.message.get());
            o.status.check();
            encodeMessage();
            eof_ = true;
        } else {
            o.results.reset(o.statement->openCursor(&o.status, o.transaction, nullptr, nullptr, o.output.get(), 0));
            o.status.check();
        }
        return;
    }
    Status status;
    if (singleRow_) {
        // isc_dsql_execute2 fills the output sqlda with the one row.
        client().isc_dsql_execute2(&status, &transaction_, &handle_, dialect_, nullptr, out_->sqlda.get());
        status.check();
        encodeRow();
        eof_ = true;
    } else {
        client().isc_dsql_execute(&status, &transaction_, &handle_, dialect_, nullptr);
        status.check();
    }
}

RowChunk Cursor::fetch(int rows)
{
    try {
        // A full chunk was handed over whole by an earlier call, so reading starts on a new chunk
        // and nothing of it has gone out yet.
        if (rows_.full()) {
            rows_.next();
            handedOver_ = 0;
        }
        const int wanted = std::min(rows, kChunkRows);
        if (objects_) {
            Objects& o = *objects_;
            while (!eof_ && rows_.rows() < wanted) {
                const int r = o.results->fetchNext(&o.status, o.message.get());
                if (r == Firebird::IStatus::RESULT_NO_DATA) {
                    eof_ = true;
                    break;
                }
                if (r != Firebird::IStatus::RESULT_OK)
                    o.status.raise();
                encodeMessage();
            }
        } else {
            const FbApi& fb = client();
            Status status;
            while (!eof_ && rows_.rows() < wanted) {
                const ISC_STATUS r = fb.isc_dsql_fetch(&status, &handle_, dialect_, out_->sqlda.get());
                // isc_dsql_fetch returns 100 when no rows remain; any other non-zero result is an
                // error.
                if (r == 100) {
                    eof_ = true;
                    break;
                }
                if (r != 0)
                    status.raise();
                encodeRow();
            }
        }
        RowChunk chunk;
        // Only rows new since the last handover make a chunk. Worked example, with a chunk limit
        // above 80: fetch(50) reads and hands over 50; fetch(80) reads 30 more and hands over all
        // 80; another fetch(80) reads nothing and returns an empty chunk.
        if (rows_.rows() > handedOver_) {
            chunk = rows_.chunk();
            handedOver_ = rows_.rows();
        }
        if (eof_)
            rows_.release();
        return chunk;
    } catch (...) {
        // A failed fetch counts as the end, so no later call reads from a cursor in an unknown
        // state.
        eof_ = true;
        throw;
    }
}

void Cursor::addColumn(int column, bool isNull, const char* data)
{
    const Field& f = fields_[static_cast<size_t>(column)];
    // A column of type SQL_NULL is always null; a blob column holds an id whose bytes are read
    // now.
    if (isNull || f.sqlType == SQL_NULL)
        rows_.addNull(column);
    else if (f.sqlType == SQL_BLOB)
        readBlob(data);
    else
        rows_.addValue(f, data);
}

void Cursor::encodeRow()
{
    const XSQLDA* out = out_->sqlda.get();
    rows_.beginRow();
    const int columns = static_cast<int>(fields_.size());
    for (int i = 0; i < columns; ++i) {
        const XSQLVAR& v = out->sqlvar[i];
        // A negative indicator is the C API's NULL.
        addColumn(i, *v.sqlind < 0, v.sqldata);
    }
}

void Cursor::encodeMessage()
{
    // Values lie in the buffer as in the C API's output area (a VARCHAR's
    // length before its bytes), so they are copied once, the same way.
    const Objects& o = *objects_;
    const char* message = reinterpret_cast<const char*>(o.message.get());
    rows_.beginRow();
    const int columns = static_cast<int>(fields_.size());
    for (int i = 0; i < columns; ++i) {
        short indicator;
        // memcpy reads the short at its offset without a cast of the pointer; a non-zero indicator
        // means NULL.
        std::memcpy(&indicator, message + o.nullOffsets[static_cast<size_t>(i)], sizeof indicator);
        addColumn(i, indicator != 0, message + o.offsets[static_cast<size_t>(i)]);
    }
}

void Cursor::readBlob(const char* sqldata)
{
    // Read now, while the cursor's transaction context is certain; a failure
    // belongs to the fetch, not to a later repaint.
    const FbApi& fb = client();
    ISC_QUAD id;
    // The value in the row is the blob id.
    std::memcpy(&id, sqldata, sizeof id);
    BlobHandle blob;
    Status status;
    fb.isc_open_blob2(&status, &database_, &transaction_, &blob, &id, 0, nullptr);
    status.check();
    // blob_ is reused for each blob of each row.
    blob_.clear();
    char segment[32768];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS r = fb.isc_get_segment(&status, &blob, &got, sizeof segment, segment);
        if (r == isc_segstr_eof)
            break;
        // isc_segment reports a segment longer than the buffer, delivered in parts, so the loop
        // keeps reading.
        if (r != 0 && r != isc_segment)
            status.raise();
        blob_.insert(blob_.end(), segment, segment + got);
    }
    fb.isc_close_blob(&status, &blob);
    status.check();
    // After a successful close the handle is released, not closed again.
    blob.release();
    // The blob goes into the row as one value of its bytes.
    rows_.addBytes(blob_.data(), blob_.size());
}

void Cursor::free()
{
    if (objects_) {
        // A successful close or free gives the object's reference back.
        Objects& o = *objects_;
        if (o.results) {
            o.results->close(&o.status);
            if (o.status.failed()) {
                // On failure the references are let go locally before the error is raised, so none
                // stays behind.
                o.results.reset();
                o.statement.reset();
                o.status.raise();
            }
            // take() drops the pointer without releasing it, since the successful close already
            // gave the reference back.
            o.results.take();
        }
        if (o.statement) {
            o.statement->free(&o.status);
            if (o.status.failed()) {
                o.statement.reset();
                o.status.raise();
            }
            o.statement.take();
        }
        return;
    }
    Status status;
    // DSQL_drop frees the statement on the server; on failure only the local handle is reset
    // before the error goes out.
    client().isc_dsql_free_statement(&status, &handle_, DSQL_drop);
    if (status.failed()) {
        handle_.reset();
        status.raise();
    }
    handle_.release();
}

// Makes no server call, so it cannot fail on a dead attachment.
void Cursor::discard() noexcept
{
    if (objects_) {
        objects_->results.reset();
        objects_->statement.reset();
    }
    handle_.reset();
}

} // namespace db
