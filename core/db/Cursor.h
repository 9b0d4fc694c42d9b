#pragma once
// A statement's life on the server: prepared in the connection's dialect,
// executed in a transaction, its rows read a chunk at a time (a blob with
// its row), freed. It keeps nothing of the rows it has handed over: each
// fetch gives a chunk that stands on its own.
#include "core/common/TextCodec.h"
#include "core/db/FbHandles.h"
#include "core/db/Field.h"
#include "core/db/RowStore.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace db {

class Cursor {
public:
    // The statement runs on this attachment, in this transaction, prepared
    // in this dialect. Given the same attachment and transaction in the
    // client's object interface, it runs and fetches through that, which
    // hands rows over with fewer copies than the C API; the rows read the
    // same either way.
    // The handles are kept by value: the cursor may run on another thread
    // than their owners, which may let go of them meanwhile (a lost
    // connection); the client checks a stale one.
    Cursor(isc_db_handle database, isc_tr_handle transaction, unsigned short dialect,
           Firebird::IAttachment* attachment = nullptr, Firebird::ITransaction* objectTransaction = nullptr);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Prepares the statement (its text in the connection character set) and
    // describes its columns, their titles decoded with codec. Only a
    // statement that returns rows passes: SELECT (also FOR UPDATE / WITH
    // LOCK, and selectable procedures), and EXECUTE PROCEDURE, EXECUTE BLOCK
    // or DML with RETURNING that have output values (one row). Anything else
    // (DDL, DML without RETURNING, transaction statements) is refused here,
    // before it runs, as is a statement with parameter markers, since no
    // values are ever given for them.
    void prepare(const QByteArray& text, const Bibl::TextCodec& codec);
    const std::vector<Field>& fields() const { return fields_; }

    // Runs the prepared statement; the one row of a statement that gives a
    // single row is read here.
    void execute();
    // Reads rows until the chunk being built holds the given number (at
    // most kChunkRows) or the result ends; once a chunk is full, the next
    // call begins a new one. Returns the chunk being built, whole, when rows
    // came, else an empty one. After a failure nothing more is read.
    RowChunk fetch(int rows);
    // Every row has been read (or reading failed).
    bool eof() const { return eof_; }

    // Frees the statement on the server, reporting the client's error.
    void free();
    // Forgets the statement of an attachment that is gone: only the client's
    // local handle goes.
    void discard() noexcept;

    // Bytes held for the rows of a chunk that is not full yet.
    size_t bytesHeld() const { return rows_.bytesHeld(); }

private:
    struct Output;
    struct Objects;

    void prepareObjects(const QByteArray& text, const Bibl::TextCodec& codec);
    void checkKind(int type, int columns);
    void encodeRow();
    void encodeMessage();
    void addColumn(int column, bool isNull, const char* data);
    void readBlob(const char* sqldata);

    isc_db_handle database_;
    isc_tr_handle transaction_;
    unsigned short dialect_;
    StmtHandle handle_;
    std::unique_ptr<Output> out_;
    // Set when the statement goes through the object interface.
    std::unique_ptr<Objects> objects_;
    std::vector<Field> fields_;
    bool singleRow_ = false;
    bool eof_ = false;
    ChunkBuilder rows_;
    // Rows of the chunk being built that a fetch has already handed over.
    int handedOver_ = 0;
    std::vector<char> blob_; // one blob's bytes as they are read
};

} // namespace db
