#include "core/db/FbClient.h"

#include <QLibrary>

#include <iberror.h>

#include <memory>

namespace db {

namespace {

QStringList defaultCandidates()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("fbclient.dll"), QStringLiteral("gds32.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libfbclient.dylib"), QStringLiteral("/Library/Frameworks/Firebird.framework/Firebird")};
#else
    return {QStringLiteral("libfbclient.so.2"), QStringLiteral("libfbclient.so"), QStringLiteral("libgds.so.0"),
            QStringLiteral("libgds.so")};
#endif
}

QStringList candidates = defaultCandidates();
std::unique_ptr<FbApi> api;
std::unique_ptr<QLibrary> library;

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

QStringList ClientLibraryCandidates()
{
    return candidates;
}

void SetClientLibraryCandidates(const QStringList& names)
{
    candidates = names;
}

bool ClientLoaded()
{
    return api != nullptr;
}

const FbApi& Client()
{
    if (api)
        return *api;
    QStringList tried;
    for (const QString& name : std::as_const(candidates)) {
        auto lib = std::make_unique<QLibrary>(name);
        if (!lib->load()) {
            tried << QStringLiteral("%1 (%2)").arg(name, lib->errorString());
            continue;
        }
        auto table = std::make_unique<FbApi>();
        if (!resolveAll(*lib, *table)) {
            tried << QStringLiteral("%1 (brak potrzebnych funkcji)").arg(name);
            lib->unload();
            continue;
        }
        library = std::move(lib);
        api = std::move(table);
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

void Status::raise() const
{
    const FbApi& fb = Client();
    QStringList lines;
    const ISC_STATUS* cursor = vector_;
    char buffer[1024];
    // Bounded by the vector itself; fb_interpret advances the cursor and
    // returns 0 at its end.
    for (int i = 0; i < ISC_STATUS_LENGTH; ++i) {
        const ISC_LONG length = fb.fb_interpret(buffer, sizeof buffer, &cursor);
        if (length <= 0)
            break;
        lines << QString::fromLocal8Bit(buffer, length);
    }
    const ISC_LONG sqlCode = fb.isc_sqlcode(vector_);
    if (lines.isEmpty())
        lines << QStringLiteral("Błąd klienta Firebird (kod %1)").arg(vector_[1]);
    throw FbError(lines.join(QLatin1Char('\n')), sqlCode, vector_[1]);
}

} // namespace db
