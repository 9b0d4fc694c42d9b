#pragma once
// An ad-hoc statement on the open connection and the rows it returns, read
// from the server in chunks as they are needed: a cursor reads them, a row
// store keeps them, and a value becomes text only when asked.
#include "core/db/Cursor.h"
#include "core/db/IBDatabase.h"
#include "core/db/RowStore.h"
#include "core/db/ValueText.h"

#include <QString>

#include <memory>

namespace db {

// Told by a dataset before and after its rows or columns change as a whole
// (open, close); fetching further rows is not a change of this kind.
class DataLink {
public:
    virtual ~DataLink() = default;
    virtual void dataSetChanging() = 0;
    virtual void dataSetChanged() = 0;
};

// A statement that returns rows (see Cursor::prepare for which pass); a
// statement the grid cannot show is never run.
class TIBQuery : public DataSet {
public:
    // Rows read from the server at a time, and the step in which the row
    // buffer grows.
    static constexpr int BufferChunks = kChunkRows;
    // Rows read by Open: a first screen even on a tall monitor (2160 pixels
    // at about 21 per row), so that the grid shows them without waiting for
    // a whole chunk. The first fetchNext completes the chunk.
    static constexpr int kFirstRows = 100;

    TIBQuery(TIBDatabase* database, TIBTransaction* transaction);
    ~TIBQuery() override;
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;

    void setLink(DataLink* link) { link_ = link; }

    QString SQL;

    // Prepares the text in the connection's dialect, executes it in the
    // transaction (started on demand) and reads the first kFirstRows rows.
    // On any error the query stays closed and, when no other dataset is
    // open, the transaction is rolled back.
    void Open();
    // Frees the statement and its rows, then lets the transaction commit
    // when no other dataset is open. Does nothing when closed.
    void Close() override;
    bool Active() const override { return active_; }

    int fieldCount() const { return rows_.fieldCount(); }
    const Field& field(int column) const { return rows_.field(column); }

    // Rows read so far.
    qsizetype recordCount() const { return rows_.rowCount(); }
    // True when every row has been read (or the query is closed).
    bool eof() const { return !active_ || cursor_->eof(); }
    // Reads further rows up to the end of the next chunk of BufferChunks
    // rows (the first call completes the chunk Open began); returns how many
    // came.
    int fetchNext();

    // A value of a row read so far; whether it is NULL is told by the
    // answer, found once.
    ValueRef value(qsizetype row, int column) const { return rows_.value(row, column); }
    // Only whether it is NULL, without looking for the value.
    bool isNull(qsizetype row, int column) const { return rows_.isNull(row, column); }
    // That value as text for the grid (NULL gives an empty text), converted
    // only when asked; and only its beginning (ValueText::head).
    QString asText(int column, ValueRef value) const;
    QString textHead(int column, ValueRef value, qsizetype maxLength, bool* more) const;

    // Bytes held for the rows read so far (their values and the index).
    size_t bufferBytes() const;

private:
    TIBDatabase* database_;
    TIBTransaction* transaction_;
    DataLink* link_ = nullptr;

    bool active_ = false;
    // The attachment is gone: closing frees what is left locally and leaves
    // the transaction to the next connect or disconnect.
    bool connectionLost_ = false;
    std::unique_ptr<Bibl::TextCodec> codec_;
    const ValueText valueText_;
    std::unique_ptr<Cursor> cursor_;
    RowStore rows_;
};

} // namespace db
