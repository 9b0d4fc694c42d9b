#include "core/diag/ClientFacts.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace diag {

namespace {

// The file that holds the code at address: the loader knows where it mapped
// each library, whatever name it was asked for.
QString moduleFileOf(const void* address)
{
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return QString();
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return QString();
    return QString::fromWCharArray(path, static_cast<qsizetype>(length));
#else
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
#endif
}

} // namespace

int binaryBits(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(64);
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(head.at(i)); };
    if (head.size() >= 5 && head.startsWith("\x7f" "ELF")) {
        // e_ident[EI_CLASS]: 1 ELFCLASS32, 2 ELFCLASS64.
        return byte(4) == 1 ? 32 : byte(4) == 2 ? 64 : 0;
    }
    if (head.size() >= 4) {
        const quint32 magic = qFromLittleEndian<quint32>(head.constData());
        if (magic == 0xfeedfaceu || magic == 0xcefaedfeu)
            return 32;
        if (magic == 0xfeedfacfu || magic == 0xcffaedfeu)
            return 64;
    }
    if (head.size() >= 0x40 && head.startsWith("MZ")) {
        // e_lfanew leads to "PE\0\0", the machine type, and past the rest of
        // the file header the optional header's magic: 0x10b PE32, 0x20b PE32+.
        const qint64 pe = qFromLittleEndian<quint32>(head.constData() + 0x3c);
        if (!f.seek(pe))
            return 0;
        const QByteArray header = f.read(4 + 20 + 2);
        if (header.size() < 26 || !header.startsWith(QByteArray("PE\0\0", 4)))
            return 0;
        const quint16 optionalMagic = qFromLittleEndian<quint16>(header.constData() + 24);
        return optionalMagic == 0x10b ? 32 : optionalMagic == 0x20b ? 64 : 0;
    }
    return 0;
}

ClientLibraryFacts readClientLibraryFacts(const QStringList& candidates)
{
    ClientLibraryFacts facts;
    const db::FbApi* fb = nullptr;
    try {
        fb = &db::loadClient(candidates);
    } catch (const Bibl::Error& e) {
        // Not loading is what this reports: the reason and each file tried.
        facts.loadError = e.message();
        facts.tried = db::clientLoadFailures();
        return facts;
    }
    facts.loaded = true;
    facts.file = moduleFileOf(reinterpret_cast<const void*>(fb->isc_attach_database));
    facts.realFile = QFileInfo(facts.file).canonicalFilePath();
    facts.bits = binaryBits(facts.file);

    // Clients since InterBase 6 / Firebird 1.5 tell their version; older
    // ones do not have these calls.
    using VersionText = void (*)(char*);
    using VersionNumber = int (*)();
    if (const auto text = reinterpret_cast<VersionText>(db::clientOptionalFunction("isc_get_client_version"))) {
        // The call writes a short text with no length given; the client's own
        // tools hand it 128 bytes.
        char buffer[256] = {};
        text(buffer);
        buffer[sizeof buffer - 1] = '\0';
        facts.version = QString::fromLatin1(buffer).trimmed();
    }
    if (const auto major = reinterpret_cast<VersionNumber>(db::clientOptionalFunction("isc_get_client_major_version")))
        facts.majorVersion = major();
    if (const auto minor = reinterpret_cast<VersionNumber>(db::clientOptionalFunction("isc_get_client_minor_version")))
        facts.minorVersion = minor();
    return facts;
}

} // namespace diag
