#pragma once
// The database connection, its transaction and the database information
// query, over the Firebird client's C API.
#include "core/common/Bibl.h"
#include "core/db/FbHandles.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace db {

// User name, password and connection character set for every attachment.
// They come from a settings file installed beside the program so that no
// password lives in the code; the password is never shown or logged. The
// client library the attachment goes through is the first of
// clientLibraries that loads (see loadClient).
struct ConnectionParams {
    QString userName;
    QString password;
    QString lcCtype;
    // Seconds the client waits for the server's answer to a connect (its
    // connect time-out); the TCP connect itself is not bounded by it.
    int connectTimeout = 15;
    QStringList clientLibraries;
    // Attach, start transactions and run statements through the client's
    // object interface when it has one (see Places::clientObjectInterface).
    bool objectInterface = true;
};

// The range connect_timeout is accepted in, in seconds.
inline constexpr int MinConnectTimeout = 1;
inline constexpr int MaxConnectTimeout = 3600;

// The connection parameters of a run: its settings file
// (places.connectionSettingsPath: section [Polaczenie], keys user_name,
// password, lc_ctype, and connect_timeout (optional: 15 when absent)) and
// its client library names.
ConnectionParams LoadConnectionParams(const Bibl::Places& places);

// Something that reads through the connection and must be closed before it.
class DataSet {
public:
    virtual ~DataSet() = default;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
};

class TIBDatabase;

// A transaction apart from any TIBTransaction, as an Attachment is for the
// database: what a thread that may be abandoned starts or ends. Dropped, it
// rolls back (errors unseen).
struct Transaction {
    TrHandle handle;
    // The same transaction in the object interface when it was started
    // there; its reference goes with the handle.
    Firebird::ITransaction* transaction = nullptr;
    explicit operator bool() const { return static_cast<bool>(handle); }

    // Starts one with the server's default parameters, through the object
    // interface when the attachment is given, on any thread.
    static Transaction start(isc_db_handle database, Firebird::IAttachment* attachment);
    // Commits and ends it, reporting the client's error (it is rolled back
    // then).
    void commit();
};

// One transaction with the server's default parameters, started on demand.
// When the last dataset using it closes, it is committed and ended, so the
// next statement starts a new one that sees the data as it is then; still
// active at disconnect, it commits.
class TIBTransaction {
public:
    explicit TIBTransaction(TIBDatabase* database) : database_(database) {}

    bool inTransaction() const { return static_cast<bool>(handle_); }
    void startTransaction();
    void commit();
    void rollback() noexcept;
    isc_tr_handle* handle() { return &handle_; }
    // The same transaction in the object interface; null when it was started
    // through the C API, or is not active.
    Firebird::ITransaction* transaction() const { return handle_ ? transaction_ : nullptr; }
    // Lets go of the transaction for another owner.
    Transaction takeTransaction() { return {std::move(handle_), std::exchange(transaction_, nullptr)}; }
    // Takes one over; one already active is rolled back first.
    void adopt(Transaction transaction);

private:
    TIBDatabase* database_;
    TrHandle handle_;
    // Valid while handle_ is: ending the transaction through the handle gives
    // its reference back.
    Firebird::ITransaction* transaction_ = nullptr;
};

// An attachment made apart from any TIBDatabase, so that a thread that may be
// abandoned never writes into one: the database takes it over by adopt() on
// its own thread; dropped instead, it detaches (errors unseen).
struct Attachment {
    DbHandle handle;
    // The same attachment in the object interface when it was made there;
    // its reference goes with the handle.
    Firebird::IAttachment* attachment = nullptr;
    unsigned short dialect = 3;
};

class TIBDatabase {
public:
    void setParams(const ConnectionParams& params) { params_ = params; }
    // The connection character set (lc_ctype) that text is exchanged in.
    const QString& characterSet() const { return params_.lcCtype; }
    // The transaction a close commits.
    void setDefaultTransaction(TIBTransaction* transaction) { transaction_ = transaction; }

    // Set by the connect command before Open; not kept beyond that.
    QString DatabaseName;

    void Open();
    // What Open does, on any thread: attaches to databaseName with params.
    static Attachment attach(const QString& databaseName, const ConnectionParams& params);
    // Takes over an attachment made by attach(); one already open is
    // dropped first.
    void adopt(Attachment attachment);
    // Lets go of the attachment and its transaction without a call to the
    // server, for a thread that will detach them (or let them drop):
    // afterwards nothing is connected here. The datasets must be closed
    // already, or be given up as lost.
    struct Handles {
        TrHandle transaction;
        DbHandle database;
    };
    Handles takeHandles();
    // Commits the transaction and detaches, on any thread; a connection that
    // is already gone counts as closed.
    static void closeHandles(Handles& handles);
    // Closes every registered dataset, commits the active transaction,
    // detaches. Does nothing when not connected.
    void Close();
    bool Connected() const { return static_cast<bool>(handle_); }

    // Asks the server to stop the call that another thread is running on this
    // attachment now (a prepare, execute or fetch, which then fails with the
    // client's "operation was cancelled"); returns at once, without waiting
    // for the server. Safe from any thread while the attachment stays open
    // (not during Open or Close). True when asked, or when nothing was
    // running any more; false when the loaded client has no cancel call
    // (older than Firebird 2.5): then only waiting can be given up. Other
    // failures raise the client's error, the "not connected" one included.
    bool cancelOperation();

    // The dialect statements are prepared in: the lower of 3 and the
    // attached database's own, read at every connect.
    unsigned short sqlDialect() const { return dialect_; }
    isc_db_handle* handle() { return &handle_; }
    // The same attachment in the object interface; null when the client has
    // none (or the C API was asked for), or when not connected.
    Firebird::IAttachment* attachment() const { return handle_ ? attachment_ : nullptr; }

    void addDataSet(DataSet* dataSet) { dataSets_.push_back(dataSet); }
    void closeDataSets();
    bool anyDataSetOpen(const DataSet* except) const;

    // Raises the "not connected" error when there is no attachment.
    void checkActive() const;

private:
    static unsigned short readDialect(isc_db_handle* handle);

    ConnectionParams params_;
    TIBTransaction* transaction_ = nullptr;
    std::vector<DataSet*> dataSets_;
    unsigned short dialect_ = 3;
    // A component dropped while attached detaches here, errors unseen; the
    // datasets and the transaction that use the attachment must be gone by
    // then (the window declares them after the database).
    DbHandle handle_;
    // Valid while handle_ is: detaching through the handle gives its
    // reference back.
    Firebird::IAttachment* attachment_ = nullptr;
};

// The version text of the server behind an open connection.
class TIBDatabaseInfo {
public:
    explicit TIBDatabaseInfo(TIBDatabase* database) : database_(database) {}
    QString Version() const;
    // The same for an attachment's handle, on any thread.
    static QString versionOf(isc_db_handle handle);

    // Picks the version text out of an isc_info_version answer; every offset
    // is checked against the bytes the client returned.
    static QString parseVersion(const QByteArray& answer);

private:
    TIBDatabase* database_;
};

} // namespace db
