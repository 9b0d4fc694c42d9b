#pragma once
// An ad-hoc statement on the open connection and the rows it returns, read
// from the server in chunks as they are needed: a cursor reads them, a row
// store keeps them, and a value becomes text only when asked.
#include "core/db/Cursor.h"
#include "core/db/IBDatabase.h"
#include "core/db/RowStore.h"
#include "core/db/ValueText.h"

#include <QString>

#include <exception>
#include <memory>

namespace db {

// Told by a dataset before and after its rows or columns change as a whole
// (open, close), and after further rows were added at the end.
class DataLink {
public:
    virtual ~DataLink() = default;
    virtual void dataSetChanging() = 0;
    virtual void dataSetChanged() = 0;
    virtual void dataSetGrew() = 0;
};

// A statement that returns rows (see Cursor::prepare for which pass); a
// statement the grid cannot show is never run.
//
// Open, Close and the reading of further rows each come in three steps, so
// that the server's part can run on another thread than the query's own: a
// begin step on the query's thread gathers what the server's part needs and
// makes a job of it; the job's run() may go on any thread, once, and touches
// nothing of the query's, so that a thread that waits on the server can be
// let go of (the job is then dropped wherever it ends); a finish step on the
// query's thread takes the outcome over. Open() and Close() do
// the three steps in turn.
class TIBQuery : public DataSet {
public:
    // Rows read from the server at a time, and the step in which the row
    // buffer grows.
    static constexpr int BufferChunks = kChunkRows;
    // Rows read by Open: a first screen even on a tall monitor (2160 pixels
    // at about 21 per row), so that the grid shows them without waiting for
    // a whole chunk. The first fetchNext completes the chunk.
    static constexpr int kFirstRows = 100;

    // Starts the transaction when none is active, prepares the text in the
    // connection's dialect, executes it and reads the first kFirstRows rows.
    // On a failure a transaction that no other dataset uses is rolled back.
    class Opening {
    public:
        void run();

    private:
        friend class TIBQuery;
        isc_db_handle database_ = 0;
        Firebird::IAttachment* attachment_ = nullptr;
        unsigned short dialect_ = 3;
        QByteArray text_;
        std::shared_ptr<const Bibl::TextCodec> codec_;
        // The transaction of the statement: its own (taken over from the
        // query's transaction, or started here), given back when the query
        // opens and rolled back when it does not; or one that other open
        // datasets share, which is never ended here.
        Transaction own_;
        isc_tr_handle shared_ = 0;
        Firebird::ITransaction* sharedObjects_ = nullptr;
        std::shared_ptr<Cursor> cursor_;
        RowStore rows_;
    };

    // Reads further rows up to the end of the next chunk of BufferChunks
    // rows (the first one completes the chunk Open began).
    class Fetching {
    public:
        void run();
        // After run(): the rows have all been read.
        bool atEnd() const { return eof_; }

    private:
        friend class TIBQuery;
        std::shared_ptr<Cursor> cursor_;
        RowChunk chunk_;
        bool eof_ = false;
    };

    // Frees the statement on the server and commits the transaction when no
    // other dataset uses it; on a connection that is gone, only the client's
    // local handle of the statement goes, and the transaction is left to the
    // next connect or disconnect, which forgets the lost attachment.
    class Closing {
    public:
        void run();

    private:
        friend class TIBQuery;
        std::shared_ptr<Cursor> cursor_;
        Transaction commit_;
        bool lost_ = false;
    };

    TIBQuery(TIBDatabase* database, TIBTransaction* transaction);
    ~TIBQuery() override;
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;

    void setLink(DataLink* link) { link_ = link; }

    QString SQL;

    // Opens the query with SQL; does nothing when it is open. On any error
    // the query stays closed.
    void Open();
    // The query must be closed. Checks the connection and the text (nothing
    // goes to the server for a text the connection cannot carry).
    Opening beginOpen();
    // Takes over the statement, its first rows and its transaction.
    void finishOpen(Opening&& opening);

    // Closes the query; does nothing when closed. Not while a Fetching runs
    // elsewhere (its cursor would be freed under it).
    void Close() override;
    // The query is closed (its rows gone, the link told) when this returns;
    // what is left for the server is the job's. Not while a fetch runs
    // elsewhere, unless that thread is let go of and the job runs there after
    // it.
    Closing beginClose();
    // The connection is gone (or given up): the next close asks nothing of the
    // server.
    void connectionLost() { connectionLost_ = true; }
    bool Active() const override { return active_; }

    int fieldCount() const { return rows_.fieldCount(); }
    const Field& field(int column) const { return rows_.field(column); }

    // Rows read so far.
    qsizetype recordCount() const { return rows_.rowCount(); }
    // True when every row has been read (or reading failed, or the query is
    // closed).
    bool eof() const { return !active_ || eof_; }
    // Only when open and not at the end. Several may be out at once, run in
    // the order they were begun and finished in that order; one begun after
    // the end of the rows brings none.
    Fetching beginFetch();
    // Adds the rows that came; returns how many.
    int finishFetch(Fetching&& fetching);
    // Instead of finishFetch when run() failed: nothing more is read, a lost
    // connection is remembered for the close, and the error goes on.
    [[noreturn]] void fetchFailed(std::exception_ptr error);

    // A value of a row read so far; whether it is NULL is told by the
    // answer, found once.
    ValueRef value(qsizetype row, int column) const { return rows_.value(row, column); }
    // Only whether it is NULL, without looking for the value.
    bool isNull(qsizetype row, int column) const { return rows_.isNull(row, column); }
    // That value as text for the grid (NULL gives an empty text), converted
    // only when asked; and only its beginning (ValueText::head).
    QString asText(int column, ValueRef value) const;
    QString textHead(int column, ValueRef value, qsizetype maxLength, bool* more) const;

    // Bytes held for the rows read so far (their values and the index); not
    // while a fetch runs elsewhere.
    size_t bufferBytes() const;

private:
    TIBDatabase* database_;
    TIBTransaction* transaction_;
    DataLink* link_ = nullptr;

    bool active_ = false;
    bool eof_ = true;
    bool connectionLost_ = false;
    std::shared_ptr<const Bibl::TextCodec> codec_;
    const ValueText valueText_;
    // Shared with the job that reads through it, which may outlive the query
    // on a thread that was let go of.
    std::shared_ptr<Cursor> cursor_;
    RowStore rows_;
};

} // namespace db
