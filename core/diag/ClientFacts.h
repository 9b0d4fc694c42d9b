#pragma once
// Which Firebird client library this process uses: the file, its version and
// its bitness; or, when none loads, every file tried and why it failed.
#include "core/db/FbClient.h"

#include <QList>
#include <QString>

namespace diag {

struct ClientLibraryFacts {
    bool loaded = false;
    // The file as the system's loader found it (absolute), and the same with
    // symbolic links resolved (libfbclient.so.2 -> libfbclient.so.3.0.11).
    QString file;
    QString realFile;
    // What the client says of itself (isc_get_client_version), e.g.
    // "LI-V3.0.11.33703 Firebird 3.0"; empty when it does not say.
    QString version;
    int majorVersion = -1; // -1: not told
    int minorVersion = -1;
    // 32 or 64, read from the file's own header; 0 when unreadable.
    int bits = 0;
    // When nothing loaded: the load's error and each file tried.
    QString loadError;
    QList<db::ClientLoadFailure> tried;
};

// Loads the client from the candidates (see db::loadClient) when not yet
// loaded. A client that does not load is a finding here, not an error: it
// comes back in loadError and tried.
ClientLibraryFacts readClientLibraryFacts(const QStringList& candidates);

// 32 or 64 for an ELF, PE or Mach-O file, by its header; 0 when the file
// cannot be read or is none of these (a universal Mach-O holds both: 0).
int binaryBits(const QString& file);

} // namespace diag
