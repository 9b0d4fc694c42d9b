/*
 * Reads what an attached Firebird or InterBase server reports about itself, the database and the
 * current attachment. readServerFacts sends one isc_database_info request, splits the reply with
 * parseInfoAnswer, decodes each item with littleEndian or parseVersionTexts, and derives the
 * release with parseReleaseNumber. It then reads the default character set in a transaction of its
 * own. Only when the server answered the Firebird version item does it hand that release to
 * readAttachmentFacts, which chooses its SQL by release. The parsers throw Bibl::Error when a
 * reply's own lengths do not fit it.
 */
#include "core/diag/ServerFacts.h"

#include "core/db/IBQuery.h"

#include <QRegularExpression>

namespace diag {

namespace {

// Only the first four bytes count, least significant first, so the bytes 00 10 give 4096. Going
// through qint32 keeps the sign of a four-byte value, so FF FF FF FF gives -1.
int littleEndian(const QByteArray& bytes)
{
    // isc_vax_integer's order: least significant byte first.
    qint64 value = 0;
    for (qsizetype i = std::min<qsizetype>(bytes.size(), 4) - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(i));
    return static_cast<int>(static_cast<qint32>(value));
}

// Null gives a null string and any other value is trimmed of surrounding blanks; it always reads
// row 0, the only row the selects here bring.
QString text(const db::TIBQuery& query, int column)
{
    const db::ValueRef value = query.value(0, column);
    return value.isNull() ? QString() : query.asText(column, value).trimmed();
}

// NULL gives nullopt, the text TRUE in any letter case gives true, and any other text gives false.
std::optional<bool> flag(const db::TIBQuery& query, int column)
{
    const db::ValueRef value = query.value(0, column);
    if (value.isNull())
        return std::nullopt;
    return query.asText(column, value).trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

// Runs a one-row select; false when it brought no row.
bool selectOne(db::TIBQuery& query, const QString& sql)
{
    // The query is left open so the caller can read the row; each caller closes it afterwards.
    query.SQL = sql;
    query.Open();
    return query.recordCount() > 0;
}

} // namespace

QList<InfoItem> parseInfoAnswer(const QByteArray& answer)
{
    QList<InfoItem> items;
    qsizetype pos = 0;
    // Each pass takes at least three bytes, so the answer's size bounds it.
    while (pos < answer.size()) {
        const auto item = static_cast<unsigned char>(answer.at(pos));
        if (item == isc_info_end)
            break;
        if (item == isc_info_truncated)
            throw Bibl::Error(QStringLiteral("Odpowiedź serwera o informacje o bazie nie mieści się w buforze."));
        if (pos + 3 > answer.size())
            throw Bibl::Error(QStringLiteral("Niepełna odpowiedź serwera o informacje o bazie."));
        // The two bytes after the item byte give the value's length: after an item byte followed
        // by 04 00, the value is the next four bytes and pos moves on by seven.
        const int length = littleEndian(answer.mid(pos + 1, 2));
        // A value that runs past the answer's end throws rather than being read short.
        if (length < 0 || pos + 3 + length > answer.size())
            throw Bibl::Error(QStringLiteral("Niepełna odpowiedź serwera o informacje o bazie."));
        items.append({item, answer.mid(pos + 3, length)});
        pos += 3 + length;
    }
    return items;
}

QStringList parseVersionTexts(const QByteArray& value)
{
    QStringList texts;
    if (value.isEmpty())
        return texts;
    // The first byte counts the texts, and each text is a length byte followed by that many
    // Latin-1 bytes. With count 2, then length 5 with five bytes and length 3 with three bytes,
    // pos goes 1, 7, 11.
    const int count = static_cast<unsigned char>(value.at(0));
    qsizetype pos = 1;
    for (int i = 0; i < count; ++i) {
        if (pos >= value.size())
            throw Bibl::Error(QStringLiteral("Niepełna odpowiedź serwera o wersję."));
        const int length = static_cast<unsigned char>(value.at(pos));
        if (pos + 1 + length > value.size())
            throw Bibl::Error(QStringLiteral("Niepełna odpowiedź serwera o wersję."));
        texts << QString::fromLatin1(value.constData() + pos + 1, length);
        pos += 1 + length;
    }
    return texts;
}

bool parseReleaseNumber(const QString& version, int& major, int& minor)
{
    // Platform, a hyphen, the build's kind (V release, T test, B beta, X
    // experimental), then major.minor.
    static const QRegularExpression release(QStringLiteral("\\b[A-Z]{2}-[A-Z](\\d+)\\.(\\d+)"));
    // The pattern may match anywhere in the text, and only the first match counts; a test build
    // such as WI-T4.0.0.1963 gives 4 and 0.
    const QRegularExpressionMatch m = release.match(version);
    if (!m.hasMatch())
        return false;
    major = m.captured(1).toInt();
    minor = m.captured(2).toInt();
    return true;
}

AttachmentFacts readAttachmentFacts(db::TIBDatabase& database, int serverMajor, int serverMinor)
{
    AttachmentFacts facts;
    // Pairs compare lexicographically. So 2.5 is below 3.0 and takes the SYSTEM-context branch,
    // while 1.5 and the unknown -1.-1 return empty facts without running a query.
    const auto release = std::pair(serverMajor, serverMinor);
    if (release < std::pair(2, 0))
        return facts;
    db::TIBTransaction transaction(&database);
    db::TIBQuery query(&database, &transaction);
    if (release >= std::pair(3, 0)) {
        // This attachment's own row; a user who is not an administrator sees
        // his own attachments too.
        if (selectOne(query, QStringLiteral(
                                 "select a.mon$remote_protocol, a.mon$remote_address, a.mon$auth_method, "
                                 "a.mon$remote_version, a.mon$client_version, "
                                 "rdb$get_context('SYSTEM', 'WIRE_ENCRYPTED'), "
                                 "rdb$get_context('SYSTEM', 'WIRE_COMPRESSED') "
                                 "from mon$attachments a where a.mon$attachment_id = current_connection"))) {
            facts.protocol = text(query, 0);
            facts.remoteAddress = text(query, 1);
            facts.authMethod = text(query, 2);
            facts.remoteVersion = text(query, 3);
            facts.clientVersion = text(query, 4);
            facts.wireEncrypted = flag(query, 5);
            facts.wireCompressed = flag(query, 6);
        }
    } else if (selectOne(query, QStringLiteral("select rdb$get_context('SYSTEM', 'NETWORK_PROTOCOL'), "
                                               "rdb$get_context('SYSTEM', 'CLIENT_ADDRESS') from rdb$database"))) {
        facts.protocol = text(query, 0);
        facts.remoteAddress = text(query, 1);
    }
    // The query is closed before the commit on both branches, even when no row came back.
    query.Close();
    transaction.commit();
    return facts;
}

ServerFacts readServerFacts(db::TIBDatabase& database)
{
    database.checkActive();
    ServerFacts facts;
    // isc_info_end ends the request list, and sizeof items counts it, so all seven bytes go out.
    const char items[] = {isc_info_firebird_version, isc_info_version, isc_info_ods_version,
                          isc_info_ods_minor_version, isc_info_page_size, isc_info_db_sql_dialect, isc_info_end};
    // 4096 fits the short length argument. An answer too big for the buffer comes back marked
    // isc_info_truncated, and parseInfoAnswer throws on that.
    QByteArray answer(4096, '\0');
    db::Status status;
    db::client().isc_database_info(&status, database.handle(), sizeof items, items,
                                   static_cast<short>(answer.size()), answer.data());
    status.check();
    for (const InfoItem& item : parseInfoAnswer(answer)) {
        switch (item.item) {
        case isc_info_firebird_version:
            facts.firebirdVersions = parseVersionTexts(item.value);
            break;
        case isc_info_version:
            facts.implementationVersion = parseVersionTexts(item.value).value(0);
            break;
        case isc_info_ods_version:
            facts.odsMajor = littleEndian(item.value);
            break;
        case isc_info_ods_minor_version:
            facts.odsMinor = littleEndian(item.value);
            break;
        case isc_info_page_size:
            facts.pageSize = littleEndian(item.value);
            break;
        case isc_info_db_sql_dialect:
            facts.sqlDialect = littleEndian(item.value);
            break;
        default:
            // isc_info_error: a server that does not know the item (InterBase
            // and isc_info_firebird_version).
            break;
        }
    }
    // A database made before dialects existed does not answer the item.
    if (facts.sqlDialect == 0)
        facts.sqlDialect = 1;
    // The Firebird version is tried first because the implementation version's number is only a
    // compatibility figure. When both texts fail to parse, serverMajor and serverMinor stay -1.
    if (!parseReleaseNumber(facts.firebirdVersions.value(0), facts.serverMajor, facts.serverMinor))
        parseReleaseNumber(facts.implementationVersion, facts.serverMajor, facts.serverMinor);

    {
        db::TIBTransaction transaction(&database);
        db::TIBQuery query(&database, &transaction);
        // NULL: the database was made without a default character set.
        if (selectOne(query, QStringLiteral("select rdb$character_set_name from rdb$database")))
            facts.characterSet = query.value(0, 0).isNull() ? QStringLiteral("NONE") : text(query, 0);
        query.Close();
        transaction.commit();
    }
    // Only Firebird's own version tells the release; the implementation text
    // of InterBase and others does not say which tables it has.
    if (!facts.firebirdVersions.isEmpty())
        facts.attachment = readAttachmentFacts(database, facts.serverMajor, facts.serverMinor);
    return facts;
}

} // namespace diag
