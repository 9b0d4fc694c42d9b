#pragma once
// Owners of client-library handles: each releases its handle when it goes
// away and never throws from there. The normal, error-checked release is the
// job of the class that uses the handle (close, commit, detach).
#include "core/db/FbClient.h"

#include <memory>
#include <utility>

namespace db {

template <class Handle, void (*releaseHandle)(Handle*)>
class FbHandle {
public:
    FbHandle() = default;
    ~FbHandle() { reset(); }
    FbHandle(const FbHandle&) = delete;
    FbHandle& operator=(const FbHandle&) = delete;
    FbHandle(FbHandle&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
    FbHandle& operator=(FbHandle&& other) noexcept
    {
        if (std::addressof(*this) != std::addressof(other)) {
            reset();
            handle_ = std::exchange(other.handle_, Handle{});
        }
        return *this;
    }

    Handle* operator&() { return &handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }
    // The handle's value, to name it in a call that does not take it over.
    Handle get() const { return handle_; }

    void reset() noexcept
    {
        if (handle_)
            releaseHandle(&handle_);
        handle_ = Handle{};
    }
    // Forgets a handle that the client has already invalidated.
    void release() noexcept { handle_ = Handle{}; }

private:
    Handle handle_{};
};

namespace detail {
inline void detachDatabase(isc_db_handle* h)
{
    ISC_STATUS_ARRAY st;
    if (clientLoaded())
        client().isc_detach_database(st, h);
}
inline void rollbackTransaction(isc_tr_handle* h)
{
    ISC_STATUS_ARRAY st;
    if (clientLoaded())
        client().isc_rollback_transaction(st, h);
}
inline void dropStatement(isc_stmt_handle* h)
{
    ISC_STATUS_ARRAY st;
    if (clientLoaded())
        client().isc_dsql_free_statement(st, h, DSQL_drop);
}
inline void closeBlob(isc_blob_handle* h)
{
    ISC_STATUS_ARRAY st;
    if (clientLoaded())
        client().isc_close_blob(st, h);
}
} // namespace detail

using DbHandle = FbHandle<isc_db_handle, detail::detachDatabase>;
using TrHandle = FbHandle<isc_tr_handle, detail::rollbackTransaction>;
using StmtHandle = FbHandle<isc_stmt_handle, detail::dropStatement>;
using BlobHandle = FbHandle<isc_blob_handle, detail::closeBlob>;

} // namespace db
