#pragma once
// The database connection, its transaction and the database information
// query, over the Firebird client's C API.
#include "core/common/Bibl.h"
#include "core/db/FbHandles.h"

#include <QByteArray>
#include <QString>

#include <vector>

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
    QStringList clientLibraries;
};

// The connection parameters of a run: its settings file
// (places.connectionSettingsPath: section [Polaczenie], keys user_name,
// password, lc_ctype) and its client library names.
ConnectionParams LoadConnectionParams(const Bibl::Places& places);

// Something that reads through the connection and must be closed before it.
class TDataSet {
public:
    virtual ~TDataSet() = default;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
};

class TIBDatabase;

// One transaction with the server's default parameters, started on demand.
// When the last dataset using it closes, it is committed and ended, so the
// next statement starts a new one that sees the data as it is then; still
// active at disconnect, it commits.
class TIBTransaction {
public:
    explicit TIBTransaction(TIBDatabase* database = nullptr) : database_(database) {}
    void setDatabase(TIBDatabase* database) { database_ = database; }

    bool InTransaction() const { return static_cast<bool>(handle_); }
    void StartTransaction();
    void Commit();
    void Rollback() noexcept;
    isc_tr_handle* handle() { return &handle_; }

    // Called by a dataset when it closes: commits and ends the transaction
    // when no other one is open.
    void DataSetClosed(bool anyOtherOpen);

private:
    TIBDatabase* database_;
    TrHandle handle_;
};

class TIBDatabase {
public:
    void setParams(const ConnectionParams& params) { params_ = params; }
    // The connection character set (lc_ctype) that text is exchanged in.
    const QString& CharacterSet() const { return params_.lcCtype; }
    void setDefaultTransaction(TIBTransaction* transaction) { transaction_ = transaction; }
    TIBTransaction* DefaultTransaction() const { return transaction_; }

    // Set by the connect command before Open; not kept beyond that.
    QString DatabaseName;

    void Open();
    // Closes every registered dataset, commits the active transaction,
    // detaches. Does nothing when not connected.
    void Close();
    bool Connected() const { return static_cast<bool>(handle_); }

    // The dialect statements are prepared in: the lower of 3 and the
    // attached database's own, read at every connect.
    unsigned short SQLDialect() const { return dialect_; }
    isc_db_handle* handle() { return &handle_; }

    void addDataSet(TDataSet* dataSet) { dataSets_.push_back(dataSet); }
    void CloseDataSets();
    bool anyDataSetOpen(const TDataSet* except) const;

    // Raises the "not connected" error when there is no attachment.
    void CheckActive() const;

private:
    unsigned short readDialect();

    ConnectionParams params_;
    TIBTransaction* transaction_ = nullptr;
    std::vector<TDataSet*> dataSets_;
    unsigned short dialect_ = 3;
    // Destroyed after everything that uses it.
    DbHandle handle_;
};

// The version text of the server behind an open connection.
class TIBDatabaseInfo {
public:
    explicit TIBDatabaseInfo(TIBDatabase* database = nullptr) : database_(database) {}
    void setDatabase(TIBDatabase* database) { database_ = database; }
    QString Version() const;

    // Picks the version text out of an isc_info_version answer; every offset
    // is checked against the bytes the client returned.
    static QString ParseVersion(const QByteArray& answer);

private:
    TIBDatabase* database_;
};

} // namespace db
