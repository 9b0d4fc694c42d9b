#pragma once
// The Firebird client library, loaded on first use through its C API so that
// any client version serves and the window opens without it.
#include "core/common/Errors.h"

#include <ibase.h>
#include <iberror.h>

#include <QFunctionPointer>
#include <QList>
#include <QStringList>

namespace db {

// A library lacking any of these is passed over, so only what the tool calls
// belongs here.
#define LACZIB_FB_FUNCTIONS(X)                                                                              \
    X(isc_attach_database) X(isc_detach_database) X(isc_database_info) X(isc_start_transaction)                \
    X(isc_commit_transaction) X(isc_rollback_transaction) X(fb_interpret)                                  \
    X(isc_vax_integer) X(isc_dsql_allocate_statement) X(isc_dsql_prepare) X(isc_dsql_describe)               \
    X(isc_dsql_describe_bind) X(isc_dsql_execute) X(isc_dsql_execute2) X(isc_dsql_fetch)                      \
    X(isc_dsql_free_statement) X(isc_dsql_sql_info) X(isc_open_blob2) X(isc_get_segment) X(isc_close_blob)

// Entry points of the loaded client, typed from ibase.h.
struct FbApi {
#define LACZIB_FB_DECLARE(name) decltype(&::name) name = nullptr;
    LACZIB_FB_FUNCTIONS(LACZIB_FB_DECLARE)
#undef LACZIB_FB_DECLARE
};

// The client is loaded once per process: the first call that finds one of
// the candidates (file names, tried in turn) loads it, and every later call
// returns that one, whatever it names. Raises an error naming every file
// tried when none loads.
const FbApi& loadClient(const QStringList& candidates);

// The entry points of the loaded client; raises an error when none is
// loaded yet (every call into it follows an attachment, which loaded it).
const FbApi& client();

// True once the client has been loaded in this process.
bool clientLoaded();

// An entry point the tool can do without (one that older clients lack):
// null when the loaded client has none, or when no client is loaded.
QFunctionPointer clientOptionalFunction(const char* name);

// A file that the last load tried in vain, with the system loader's reason.
struct ClientLoadFailure {
    QString file;
    QString reason;
};
// Every file the last failed load tried, in order; empty once one loaded.
QList<ClientLoadFailure> clientLoadFailures();

// An error reported by the client, with its own formatted text.
class FbError : public Bibl::Error {
public:
    FbError(const QString& message, ISC_STATUS gdsCode, QList<ISC_STATUS> gdsCodes = {}, int systemError = 0)
        : Bibl::Error(message), gdsCode_(gdsCode), gdsCodes_(std::move(gdsCodes)), systemError_(systemError) {}
    ISC_STATUS gdsCode() const { return gdsCode_; }
    // Every error code of the status, in order (the first is gdsCode()).
    const QList<ISC_STATUS>& gdsCodes() const { return gdsCodes_; }
    // The operating system's error number the status carries (errno, or a
    // Windows error), 0 when none: only a local engine passes it on, a
    // server sends its text instead.
    int systemError() const { return systemError_; }
    // The attachment is gone (server stopped, network lost).
    bool connectionLost() const;
    // The call was stopped by a cancel request (TIBDatabase::cancelOperation).
    bool cancelled() const { return gdsCodes_.contains(isc_cancelled) || gdsCode_ == isc_cancelled; }

private:
    ISC_STATUS gdsCode_;
    QList<ISC_STATUS> gdsCodes_;
    int systemError_;
};

// Formats the client's message for a failed call's status vector (that of
// the C API, or the errors of an object-interface status) and throws it.
[[noreturn]] void raiseClientError(const ISC_STATUS* vector);

// A status vector that raises the client's error when a call failed.
class Status {
public:
    ISC_STATUS* operator&() { return vector_; }
    bool failed() const { return vector_[0] == 1 && vector_[1] != 0; }
    // The first error code of a failed call.
    ISC_STATUS code() const { return vector_[1]; }
    // Formats the client's message once and throws it.
    [[noreturn]] void raise() const { raiseClientError(vector_); }
    void check() const
    {
        if (failed())
            raise();
    }

private:
    ISC_STATUS_ARRAY vector_ = {};
};

} // namespace db
