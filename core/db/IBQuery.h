#pragma once
// An ad-hoc statement on the open connection and the rows it returns, read
// from the server in chunks as they are needed.
#include "core/db/IBDatabase.h"
#include "core/db/StatementText.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace db {

// Told by a dataset before and after its rows or columns change as a whole
// (open, close); fetching further rows is not a change of this kind.
class TDataLink {
public:
    virtual ~TDataLink() = default;
    virtual void DataSetChanging() = 0;
    virtual void DataSetChanged() = 0;
};

// One column of the result, as the server describes it.
struct TField {
    QString FieldName; // the alias: the title the result gives the column
    short sqlType = 0; // without the nullable bit
    short sqlScale = 0;
    short sqlSubType = 0;
    short sqlLen = 0;
    bool binary = false; // OCTETS text or a blob other than text: shown in hex
    bool numeric = false; // right-aligned in the grid
};

// A statement that returns rows: SELECT (also FOR UPDATE / WITH LOCK, and
// selectable procedures), and EXECUTE PROCEDURE or EXECUTE BLOCK that has
// output values (one row). Anything else (DDL, INSERT/UPDATE/DELETE without
// RETURNING, transaction statements) is refused after the prepare, before it
// is executed, as is a statement with parameter markers, since no values are
// ever given for them; so a statement the grid cannot show is never run.
class TIBQuery : public TDataSet {
public:
    // Rows read from the server at a time, and the step in which the row
    // buffer grows.
    static constexpr int BufferChunks = 1000;
    // Rows read by Open: a first screen even on a tall monitor (2160 pixels
    // at about 21 per row), so that the grid shows them without waiting for
    // a whole chunk. The first FetchNext completes the chunk.
    static constexpr int FirstRows = 100;

    TIBQuery(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr);
    ~TIBQuery() override;
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;

    void setDatabase(TIBDatabase* database) { database_ = database; }
    void setTransaction(TIBTransaction* transaction) { transaction_ = transaction; }
    void setLink(TDataLink* link) { link_ = link; }

    QString SQL;

    // Prepares the text in the connection's dialect, executes it in the
    // transaction (started on demand) and reads the first FirstRows rows.
    // On any error the query stays closed and, when no other dataset is
    // open, the transaction is rolled back.
    void Open();
    // Frees the statement and its rows, then lets the transaction commit
    // when no other dataset is open. Does nothing when closed.
    void Close() override;
    bool Active() const override { return active_; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const TField& Field(int column) const { return fields_[static_cast<size_t>(column)]; }

    // Rows read so far.
    qsizetype RecordCount() const { return recordCount_; }
    // True when every row has been read (or the query is closed).
    bool Eof() const { return eof_; }
    // Reads further rows up to the end of the next chunk of BufferChunks
    // rows (the first call completes the chunk Open began); returns how many
    // came.
    int FetchNext();

    bool IsNull(qsizetype row, int column) const;
    // The value as text for the grid (NULL gives an empty text); converted
    // only when asked.
    QString AsText(qsizetype row, int column) const;
    // The beginning of that text: its first line, at most maxLength UTF-16
    // units (a surrogate pair is never split); *more tells whether the value
    // goes on beyond it. Only as much of a text or binary value is converted
    // as that needs, so a value of megabytes costs what a short one does.
    QString TextHead(qsizetype row, int column, qsizetype maxLength, bool* more) const;

    // Bytes held for the rows read so far (their values and the index).
    size_t BufferBytes() const;

private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::unique_ptr<uint32_t[]> offsets; // row starts within data
        size_t bytes = 0;
        int rows = 0;
    };
    struct Statement;

    void fetchChunk(Statement& st, std::vector<Chunk>& into, bool& eof, int limit = BufferChunks);
    void encodeRow(Statement& st);
    // The staged rows in a buffer of their exact size.
    Chunk stagedChunk() const;
    // Gives the staging buffers' memory back once no further rows can come.
    void freeStaging();
    const char* rowData(qsizetype row) const;
    const char* valueData(qsizetype row, int column) const;

    TIBDatabase* database_;
    TIBTransaction* transaction_;
    TDataLink* link_ = nullptr;

    bool active_ = false;
    bool eof_ = true;
    // The attachment is gone: closing frees what is left locally and leaves
    // the transaction to the next connect or disconnect.
    bool connectionLost_ = false;
    std::unique_ptr<Statement> statement_;
    std::vector<TField> fields_;
    std::vector<Chunk> chunks_;
    qsizetype recordCount_ = 0;
    // One chunk's rows as they arrive, before they get a buffer of their
    // exact size; while the last chunk is not full and the cursor not at its
    // end, it still holds that chunk's rows, to which further rows are
    // added. Freed once the cursor is read to its end.
    std::vector<char> staging_;
    std::vector<uint32_t> stagingOffsets_;
    std::unique_ptr<Bibl::TextCodec> codec_;
};

} // namespace db
