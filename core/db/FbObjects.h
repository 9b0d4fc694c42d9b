#pragma once
// The client's object interface (Firebird 3 and later), reached through the
// optional entry point fb_get_master_interface of the loaded client; older
// clients have only the C API. Its objects are reference counted: each owner
// here gives its reference back when it goes, and never throws from there.
#include "core/db/FbClient.h"

#include <firebird/Interface.h>

#include <utility>

namespace db {

// The loaded client's master interface; null when the client has none (or
// lacks the calls that give an object's C API handle, which the tool's other
// calls go through), or when no client is loaded.
Firebird::IMaster* clientMaster();

// The C API handles of objects of the object interface: the same attachment
// or transaction, reachable by every C API call. Ending it through the handle
// (detach, commit, rollback) gives back the interface's reference as well.
void bridgeHandle(isc_db_handle* handle, Firebird::IAttachment* attachment);
void bridgeHandle(isc_tr_handle* handle, Firebird::ITransaction* transaction);

// One reference to an interface.
template <class Interface>
class FbRef {
public:
    FbRef() = default;
    explicit FbRef(Interface* object) : object_(object) {}
    ~FbRef() { reset(); }
    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;
    FbRef(FbRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    FbRef& operator=(FbRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void reset(Interface* object = nullptr) noexcept
    {
        if (object_)
            object_->release();
        object_ = object;
    }
    // Forgets an object whose reference a call has already given back (a
    // successful close, free, commit or detach does).
    Interface* take() noexcept { return std::exchange(object_, nullptr); }

private:
    Interface* object_ = nullptr;
};

// A status of the object interface, for the calls of one thread; raises the
// client's error, formatted as for the C API.
class FbStatus {
public:
    explicit FbStatus(Firebird::IMaster* master) : status_(master->getStatus()), wrapper_(status_) {}
    ~FbStatus() { status_->dispose(); }
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;

    // Each call clears what an earlier one left.
    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
    bool failed() const { return (status_->getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    [[noreturn]] void raise() const { raiseClientError(status_->getErrors()); }
    void check() const
    {
        if (failed())
            raise();
    }

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

} // namespace db
