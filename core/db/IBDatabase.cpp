#include "core/db/IBDatabase.h"

#include "core/common/Bibl.h"
#include "core/common/ProfileIni.h"
#include "core/db/FbObjects.h"

#include <QFile>
#include <QtEndian>

#include <iberror.h>

#include <algorithm>

namespace db {

namespace {

// Database parameter block: version byte, then items of one-byte length.
class Dpb {
public:
    Dpb() { bytes_.append(char(isc_dpb_version1)); }
    ~Dpb() { bytes_.fill('\0'); } // the password does not linger in freed memory
    Dpb(const Dpb&) = delete;
    Dpb& operator=(const Dpb&) = delete;

    void add(char item, const QByteArray& value)
    {
        if (value.size() > 255)
            throw Bibl::Error(QStringLiteral("Parametr połączenia jest za długi (ponad 255 bajtów)."));
        bytes_.append(item);
        bytes_.append(char(value.size()));
        bytes_.append(value);
    }
    const char* data() const { return bytes_.constData(); }
    short size() const { return static_cast<short>(bytes_.size()); }

private:
    QByteArray bytes_;
};

} // namespace

ConnectionParams LoadConnectionParams(const Bibl::Places& places)
{
    const QString& path = places.connectionSettingsPath;
    if (!QFile::exists(path))
        throw Bibl::Error(QStringLiteral("Brak pliku ustawień połączenia: %1").arg(path));
    // The tool's own settings reader, not QSettings: QSettings takes a comma
    // in a value for a list separator, a semicolon for a comment and a
    // backslash for an escape, so a password holding one would reach the
    // server changed or empty.
    const Bibl::TIniFile file(path);
    const QString section = QStringLiteral("Polaczenie");
    QStringList missing;
    const auto read = [&](const char* key) {
        const std::optional<QString> value = file.readValue(section, QLatin1String(key));
        if (!value)
            missing << QLatin1String(key);
        return value.value_or(QString());
    };
    ConnectionParams params;
    params.userName = read("user_name");
    params.password = read("password");
    params.lcCtype = read("lc_ctype");
    params.clientLibraries = places.clientLibraries;
    params.objectInterface = places.clientObjectInterface;
    if (!missing.isEmpty())
        throw Bibl::Error(QStringLiteral("W pliku ustawień połączenia %1 brakuje w sekcji [Polaczenie]: %2")
                              .arg(path, missing.join(QStringLiteral(", "))));
    // Optional, so that a file written before the key existed still works.
    if (const std::optional<QString> timeout = file.readValue(section, QStringLiteral("connect_timeout"))) {
        bool ok = false;
        const int seconds = timeout->toInt(&ok);
        if (!ok || seconds < MinConnectTimeout || seconds > MaxConnectTimeout)
            throw Bibl::Error(QStringLiteral("W pliku ustawień połączenia %1 wartość connect_timeout w sekcji "
                                             "[Polaczenie] (\"%2\") nie jest liczbą sekund od %3 do %4.")
                                  .arg(path, *timeout)
                                  .arg(MinConnectTimeout)
                                  .arg(MaxConnectTimeout));
        params.connectTimeout = seconds;
    }
    return params;
}

// ---------------------------------------------------------------- transaction

Transaction Transaction::start(isc_db_handle database, Firebird::IAttachment* attachment)
{
    Transaction started;
    // One database, no parameter block: the server's defaults apply.
    if (attachment) {
        FbStatus st(clientMaster());
        FbRef<Firebird::ITransaction> made(attachment->startTransaction(&st, 0, nullptr));
        st.check();
        bridgeHandle(&started.handle, made.get());
        started.transaction = made.take();
        return started;
    }
    Status st;
    client().isc_start_transaction(&st, &started.handle, 1, &database, 0, nullptr);
    st.check();
    return started;
}

void Transaction::commit()
{
    if (!handle)
        return;
    Status st;
    client().isc_commit_transaction(&st, &handle);
    st.check();
    transaction = nullptr;
}

void TIBTransaction::startTransaction()
{
    if (inTransaction())
        return;
    database_->checkActive();
    adopt(Transaction::start(*database_->handle(), database_->attachment()));
}

void TIBTransaction::adopt(Transaction transaction)
{
    handle_ = std::move(transaction.handle);
    transaction_ = transaction.transaction;
}

void TIBTransaction::commit()
{
    if (!inTransaction())
        return;
    Status st;
    client().isc_commit_transaction(&st, &handle_);
    st.check();
}

void TIBTransaction::rollback() noexcept
{
    handle_.reset();
}

// ------------------------------------------------------------------- database

bool TIBDatabase::anyDataSetOpen(const DataSet* except) const
{
    return std::any_of(dataSets_.begin(), dataSets_.end(),
                       [except](const DataSet* d) { return d != except && d->Active(); });
}

void TIBDatabase::closeDataSets()
{
    for (DataSet* d : dataSets_)
        d->Close();
}

void TIBDatabase::checkActive() const
{
    if (!Connected())
        throw Bibl::Error(QStringLiteral("Baza danych nie jest otwarta."));
}

void TIBDatabase::Open()
{
    if (Connected())
        return;
    adopt(attach(DatabaseName, params_));
}

Attachment TIBDatabase::attach(const QString& databaseName, const ConnectionParams& params)
{
    // The client takes the name up to its first NUL and would open another
    // file than the one named; no control character belongs in a path.
    const qsizetype control = Bibl::firstControlCharacter(databaseName);
    if (control >= 0)
        throw Bibl::Error(QStringLiteral("Ścieżka do bazy zawiera znak sterujący U+%1 (znak %2); popraw ją.")
                              .arg(QString::number(databaseName.at(control).unicode(), 16)
                                       .toUpper()
                                       .rightJustified(4, QLatin1Char('0')))
                              .arg(control + 1));
    const FbApi& fb = loadClient(params.clientLibraries);
    Dpb dpb;
    dpb.add(char(isc_dpb_user_name), params.userName.toUtf8());
    dpb.add(char(isc_dpb_password), params.password.toUtf8());
    dpb.add(char(isc_dpb_lc_ctype), params.lcCtype.toLatin1());
    // Four bytes, least significant first, as the client reads its integers.
    QByteArray timeout(sizeof(quint32), '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(params.connectTimeout), timeout.data());
    dpb.add(char(isc_dpb_connect_timeout), timeout);
    // The name goes to the client in the system's own 8-bit encoding.
    const QByteArray name = databaseName.toLocal8Bit();
    if (name.size() > 0x7fff)
        throw Bibl::Error(QStringLiteral("Ścieżka do bazy jest za długa."));
    Attachment attached;
    if (Firebird::IMaster* master = params.objectInterface ? clientMaster() : nullptr) {
        // The C API call does the same through the same dispatcher; the
        // attachment's other calls go through its C API handle.
        FbStatus st(master);
        FbRef<Firebird::IProvider> dispatcher(master->getDispatcher());
        FbRef<Firebird::IAttachment> opened(dispatcher->attachDatabase(
            &st, name.constData(), static_cast<unsigned>(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.data())));
        st.check();
        bridgeHandle(&attached.handle, opened.get());
        attached.attachment = opened.take();
    } else {
        Status st;
        fb.isc_attach_database(&st, static_cast<short>(name.size()), name.constData(), &attached.handle, dpb.size(),
                               dpb.data());
        st.check();
    }
    // Should this fail, the handle detaches as it goes.
    attached.dialect = std::min<unsigned short>(3, readDialect(&attached.handle));
    return attached;
}

void TIBDatabase::adopt(Attachment attachment)
{
    handle_ = std::move(attachment.handle);
    attachment_ = attachment.attachment;
    dialect_ = attachment.dialect;
}

TIBDatabase::Handles TIBDatabase::takeHandles()
{
    Handles handles;
    if (transaction_)
        handles.transaction = transaction_->takeTransaction().handle;
    handles.database = std::move(handle_);
    return handles;
}

void TIBDatabase::closeHandles(Handles& handles)
{
    if (!handles.database)
        return;
    try {
        if (handles.transaction) {
            Status st;
            client().isc_commit_transaction(&st, &handles.transaction);
            st.check();
        }
        Status st;
        client().isc_detach_database(&st, &handles.database);
        st.check();
    } catch (const FbError& e) {
        if (!e.connectionLost())
            throw;
        handles.transaction.reset();
        handles.database.reset();
    }
}

unsigned short TIBDatabase::readDialect(isc_db_handle* handle)
{
    const FbApi& fb = client();
    const char items[] = {isc_info_db_sql_dialect, isc_info_end};
    char answer[64] = {};
    Status st;
    fb.isc_database_info(&st, handle, sizeof items, items, sizeof answer, answer);
    st.check();
    // Clusters: item, 2-byte length, value; a database made before dialects
    // existed does not answer the item and is dialect 1.
    for (int pos = 0; pos + 3 <= int(sizeof answer);) {
        const auto item = static_cast<unsigned char>(answer[pos]);
        if (item == isc_info_end || item == isc_info_truncated)
            break;
        const auto length = static_cast<short>(fb.isc_vax_integer(answer + pos + 1, 2));
        if (length < 0 || pos + 3 + length > int(sizeof answer))
            break;
        if (item == isc_info_db_sql_dialect && length > 0)
            return static_cast<unsigned short>(fb.isc_vax_integer(answer + pos + 3, length));
        pos += 3 + length;
    }
    return 1;
}

void TIBDatabase::Close()
{
    if (!Connected())
        return;
    try {
        // A dataset finding the attachment gone while it closes is the same
        // lost connection as below.
        closeDataSets();
        if (transaction_)
            transaction_->commit();
        Status st;
        client().isc_detach_database(&st, &handle_);
        st.check();
    } catch (const FbError& e) {
        // A connection that is already gone is closed as far as anyone can
        // tell; forgetting its handles lets the next connect work.
        if (!e.connectionLost())
            throw;
        if (transaction_)
            transaction_->rollback();
        handle_.reset();
    }
}

bool TIBDatabase::cancelOperation()
{
    checkActive();
    using CancelFunction = decltype(&::fb_cancel_operation);
    const auto cancel = reinterpret_cast<CancelFunction>(clientOptionalFunction("fb_cancel_operation"));
    if (!cancel)
        return false;
    // A copy: the call only names the attachment, and the handle itself
    // stays the business of the thread that runs the attachment's calls.
    isc_db_handle attachment = handle_.get();
    Status st;
    cancel(&st, &attachment, fb_cancel_raise);
    // The call ended on its own meanwhile; its outcome arrives as usual.
    if (st.failed() && st.code() == isc_nothing_to_cancel)
        return true;
    st.check();
    return true;
}

// ----------------------------------------------------------------------- info

QString TIBDatabaseInfo::parseVersion(const QByteArray& answer)
{
    // item (1), cluster length (2), count of strings (1), length of the
    // first string (1), its bytes.
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(answer.at(i)); };
    if (answer.size() < 1 || at(0) != isc_info_version)
        throw Bibl::Error(QStringLiteral("Serwer nie podał swojej wersji."));
    if (answer.size() < 5)
        throw Bibl::Error(QStringLiteral("Niepełna odpowiedź serwera o wersję."));
    const qsizetype cluster = at(1) | (at(2) << 8); // little-endian, as the client sends it
    const qsizetype length = at(4);
    if (3 + cluster > answer.size() || 5 + length > 3 + cluster)
        throw Bibl::Error(QStringLiteral("Niepełna odpowiedź serwera o wersję."));
    return QString::fromLocal8Bit(answer.constData() + 5, length);
}

QString TIBDatabaseInfo::Version() const
{
    return versionOf(*database_->handle());
}

QString TIBDatabaseInfo::versionOf(isc_db_handle handle)
{
    const FbApi& fb = client();
    const char items[] = {isc_info_version, isc_info_end};
    QByteArray answer(1024, '\0');
    Status st;
    fb.isc_database_info(&st, &handle, sizeof items, items, static_cast<short>(answer.size()),
                         answer.data());
    st.check();
    if (static_cast<unsigned char>(answer.at(0)) == isc_info_truncated)
        throw Bibl::Error(QStringLiteral("Odpowiedź serwera o wersję nie mieści się w buforze."));
    return parseVersion(answer);
}

} // namespace db
