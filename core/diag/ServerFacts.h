#pragma once
// What an attached server tells of itself, of the database and of this
// attachment.
#include "core/db/IBDatabase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace diag {

// What the server says of this attachment; every field empty when it does
// not say (a local engine has no protocol or address).
struct AttachmentFacts {
    QString protocol;       // "TCPv4", "TCPv6", "XNET", "WNET"
    QString remoteAddress;  // the workstation as the server sees it ("10.0.0.5/50312")
    QString authMethod;     // "Srp", "Legacy_Auth", "Win_Sspi", "User name in DPB" (3.0 on)
    QString remoteVersion;  // the wire protocol in use, e.g. "P15" (3.0 on)
    QString clientVersion;  // the client library as the server was told (3.0 on)
    std::optional<bool> wireEncrypted;  // 3.0 on, network attachments only
    std::optional<bool> wireCompressed;
};

struct ServerFacts {
    // isc_info_firebird_version: the server's real version, one text per
    // layer on the way (for a network attachment: the server, then the
    // remote layers), e.g. "LI-V3.0.11.33703 Firebird 3.0". Empty from a
    // server that does not know the item (InterBase).
    QStringList firebirdVersions;
    // isc_info_version: the text older tools read ("LI-V6.3.11.33703
    // Firebird 3.0"), whose number is a compatibility figure.
    QString implementationVersion;
    // The major and minor release, from the first real version (else the
    // implementation version); -1 when neither says.
    int serverMajor = -1;
    int serverMinor = -1;
    int odsMajor = 0; // on-disk structure
    int odsMinor = 0;
    int pageSize = 0;
    int sqlDialect = 0;
    QString characterSet; // the database's default; "NONE" when it has none
    AttachmentFacts attachment;
};

// Asks the attached database (isc_database_info, then a few reads of the
// system tables in a read-only transaction of its own). Errors of the
// client or the server are thrown.
ServerFacts readServerFacts(db::TIBDatabase& database);

// The attachment's facts as a server of that release tells them: the
// monitoring tables from 3.0, the SYSTEM context from 2.0, nothing before.
AttachmentFacts readAttachmentFacts(db::TIBDatabase& database, int serverMajor, int serverMinor);

// The release in a version text: "LI-V3.0.11.33703 Firebird 3.0" gives 3 and
// 0, "WI-T4.0.0.1963" 4 and 0; false when there is none.
bool parseReleaseNumber(const QString& version, int& major, int& minor);

// The items of an isc_database_info answer: item, 2-byte length, value; ends
// at isc_info_end. Every length is checked against the answer.
struct InfoItem {
    unsigned char item = 0;
    QByteArray value;
};
QList<InfoItem> parseInfoAnswer(const QByteArray& answer);

// The texts of a version item's value: a count, then a length byte and its
// bytes for each.
QStringList parseVersionTexts(const QByteArray& value);

} // namespace diag
