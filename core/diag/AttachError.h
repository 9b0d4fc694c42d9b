#pragma once
// Why an attach failed, in words for the person at the workstation: the
// client's error codes mapped to the common causes, each with a Polish
// explanation and what to do about it.
#include "core/db/FbClient.h"

#include <QString>

namespace diag {

enum class AttachCause {
    Other,           // none of the causes below
    Login,           // the server does not know this user and password
    AuthPlugin,      // client and server agreed on no authentication plugin
    WireEncryption,  // client and server want different wire encryption
    HostUnknown,     // the host (or the service after the slash) has no address
    ConnectFailed,   // no TCP connection to the server's port
    ConnectionLost,  // the connection broke off during the attach
    NotFirebird,     // what answers on the port rejected the Firebird handshake
    FileNotFound,    // no such file on the server
    FileAccessDenied,// the server may not open the file
    FileNotOpened,   // the server cannot open the file (the server's text says why)
    NotADatabase,    // the file is not a Firebird database (or is damaged)
    OdsMismatch,     // the database's on-disk structure is of another server version
    Shutdown,        // the database is shut down
    Unavailable,     // no way to the database: a local path without an embedded engine
};

struct AttachDiagnosis {
    AttachCause cause = AttachCause::Other;
    QString explanation; // what happened, one sentence
    QString hint;        // what to do about it
};

// The cause the error's codes (and the system's error number, when the
// engine was local) point to. The client's own message stays in the error.
AttachDiagnosis diagnoseAttachError(const db::FbError& error);

} // namespace diag
