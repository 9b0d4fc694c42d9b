/*
 * Loads the Firebird/InterBase client once, from the first candidate library that has every needed
 * function, and keeps the library and its function table in file statics that every caller shares.
 * client() hands out that table, or throws until a load has succeeded. raiseClientError turns a
 * status vector into an FbError with the client's text, the error codes and the system error
 * number. clientMaster and bridgeHandle reach the optional object interface and map its objects to
 * C API handles.
 */
#include "core/db/FbClient.h"
#include "core/db/FbObjects.h"

#include <QLibrary>

#include <iberror.h>

#include <memory>

namespace db {

namespace {

std::unique_ptr<FbApi> api;
std::unique_ptr<QLibrary> library;
QList<ClientLoadFailure> loadFailures;

// The macro resolves each listed function even after one is missing, and ok ends false if any is
// missing.
bool resolveAll(QLibrary& lib, FbApi& table)
{
    bool ok = true;
#define LACZIB_FB_RESOLVE(name)                                                                   \
    table.name = reinterpret_cast<decltype(table.name)>(lib.resolve(#name));                     \
    ok = ok && table.name != nullptr;
    LACZIB_FB_FUNCTIONS(LACZIB_FB_RESOLVE)
#undef LACZIB_FB_RESOLVE
    return ok;
}

} // namespace

bool clientLoaded()
{
    return api != nullptr;
}

QFunctionPointer clientOptionalFunction(const char* name)
{
    return library ? library->resolve(name) : nullptr;
}

QList<ClientLoadFailure> clientLoadFailures()
{
    return loadFailures;
}

const FbApi& client()
{
    if (!api)
        throw Bibl::Error(QStringLiteral("Biblioteka klienta Firebird/InterBase nie została załadowana."));
    return *api;
}

const FbApi& loadClient(const QStringList& candidates)
{
    // Once loaded, later calls ignore their candidates and return the same table.
    if (api)
        return *api;
    QStringList tried;
    loadFailures.clear();
    for (const QString& name : std::as_const(candidates)) {
        auto lib = std::make_unique<QLibrary>(name);
        if (!lib->load()) {
            tried << QStringLiteral("%1 (%2)").arg(name, lib->errorString());
            loadFailures.append({name, lib->errorString()});
            continue;
        }
        auto table = std::make_unique<FbApi>();
        if (!resolveAll(*lib, *table)) {
            tried << QStringLiteral("%1 (brak potrzebnych funkcji)").arg(name);
            loadFailures.append({name, QStringLiteral("brak potrzebnych funkcji")});
            // A library without every function is unloaded, and the next name is tried.
            lib->unload();
            continue;
        }
        library = std::move(lib);
        api = std::move(table);
        // The failures of names tried before are cleared once one name loads.
        loadFailures.clear();
        return *api;
    }
    throw Bibl::Error(QStringLiteral("Nie można załadować biblioteki klienta Firebird/InterBase. Próbowano: %1")
                          .arg(tried.join(QStringLiteral("; "))));
}

bool FbError::connectionLost() const
{
    switch (gdsCode_) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_conn_lost:
        return true;
    default:
        return false;
    }
}

void raiseClientError(const ISC_STATUS* vector)
{
    const FbApi& fb = client();
    QStringList lines;
    const ISC_STATUS* cursor = vector;
    char buffer[1024];
    // Bounded by the vector itself; fb_interpret advances the cursor and
    // returns 0 at its end.
    for (int i = 0; i < ISC_STATUS_LENGTH; ++i) {
        const ISC_LONG length = fb.fb_interpret(buffer, sizeof buffer, &cursor);
        if (length <= 0)
            break;
        lines << QString::fromLocal8Bit(buffer, length);
    }
    if (lines.isEmpty())
        lines << QStringLiteral("Błąd klienta Firebird (kod %1)").arg(vector[1]);
    // The codes and the system's error number, for those who tell causes
    // apart: pairs of argument kind and value up to isc_arg_end.
    QList<ISC_STATUS> codes;
    int systemError = 0;
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && vector[i] != isc_arg_end;) {
        const ISC_STATUS kind = vector[i];
        if (kind == isc_arg_gds)
            codes << vector[i + 1];
        else if ((kind == isc_arg_unix || kind == isc_arg_win32 || kind == isc_arg_dos) && systemError == 0)
            systemError = static_cast<int>(vector[i + 1]);
        // A counted string takes its length and its address.
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    // The first code goes separately, for connectionLost, which looks only at it.
    throw FbError(lines.join(QLatin1Char('\n')), vector[1], codes, systemError);
}

Firebird::IMaster* clientMaster()
{
    // The client is never unloaded, so its master stays valid once found.
    static Firebird::IMaster* found = nullptr;
    // A null master is not cached, so a later call tries again.
    if (found || !library)
        return found;
    using MasterFunction = Firebird::IMaster* (*)();
    const auto master = reinterpret_cast<MasterFunction>(clientOptionalFunction("fb_get_master_interface"));
    // The object path is offered only when the two handle-bridging functions exist too.
    if (!master || !clientOptionalFunction("fb_get_database_handle")
        || !clientOptionalFunction("fb_get_transaction_handle"))
        return nullptr;
    found = master();
    return found;
}

namespace {

template <class Handle>
void bridge(const char* function, Handle* handle, void* object)
{
    using BridgeFunction = ISC_STATUS (*)(ISC_STATUS*, Handle*, void*);
    const auto call = reinterpret_cast<BridgeFunction>(clientOptionalFunction(function));
    // A missing function is reported like any other error, by throwing.
    if (!call)
        throw Bibl::Error(QStringLiteral("Biblioteka klienta nie ma funkcji %1.").arg(QLatin1String(function)));
    Status st;
    call(&st, handle, object);
    st.check();
}

} // namespace

void bridgeHandle(isc_db_handle* handle, Firebird::IAttachment* attachment)
{
    bridge("fb_get_database_handle", handle, attachment);
}

void bridgeHandle(isc_tr_handle* handle, Firebird::ITransaction* transaction)
{
    bridge("fb_get_transaction_handle", handle, transaction);
}

} // namespace db
