/*
 * Turns a failed attach into one common cause with a Polish explanation and a hint for the user.
 * diagnoseAttachError walks the error's Firebird codes in order and asks causeAt to name a cause
 * for each one. causeAt can look at the codes after the current one, and it asks openFailure to
 * read the system error number. The first code that names a cause is passed to diagnosis, which
 * supplies the fixed texts. A code list that names no cause ends in the generic Other texts.
 */
#include "core/diag/AttachError.h"

#include <iberror.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace diag {

namespace {

// Gives each cause a fixed pair of texts: what happened, then what to do. The returned cause
// always equals the argument, except that Other, and any value the switch does not list, get the
// generic texts at the end with cause Other.
AttachDiagnosis diagnosis(AttachCause cause)
{
    switch (cause) {
    // The hint names the ini keys the user edits and the server's firebird.conf settings that
    // older clients need.
    case AttachCause::Login:
        return {cause, QStringLiteral("Serwer odrzucił nazwę użytkownika lub hasło."),
                QStringLiteral("Sprawdź user_name i password w polaczenie.ini. Gdy są dobre, a klient jest starszy "
                               "niż Firebird 3, serwer musi mieć w firebird.conf AuthServer z Legacy_Auth oraz "
                               "WireCrypt = Enabled, a użytkownik musi być założony dla Legacy_Auth; nowszy klient "
                               "loguje się użytkownikiem założonym dla modułu uwierzytelniania serwera (zwykle "
                               "Srp).")};
    case AttachCause::AuthPlugin:
        return {cause,
                QStringLiteral("Klient i serwer nie uzgodniły sposobu uwierzytelniania: żaden moduł "
                               "uwierzytelniania klienta nie pasuje do modułów serwera."),
                QStringLiteral("Porównaj AuthClient w firebird.conf klienta z AuthServer w firebird.conf serwera "
                               "(np. Srp po obu stronach); przyczynę zapisuje też serwer w firebird.log.")};
    case AttachCause::WireEncryption:
        return {cause, QStringLiteral("Klient i serwer wymagają różnych ustawień szyfrowania połączenia (WireCrypt)."),
                QStringLiteral("Ustaw w firebird.conf serwera i klienta zgodne wartości WireCrypt: Required po "
                               "jednej stronie nie łączy się z Disabled po drugiej, a Enabled pasuje do obu.")};
    case AttachCause::HostUnknown:
        return {cause,
                QStringLiteral("Klient nie ustalił adresu serwera: nie zna nazwy komputera z tej ścieżki albo "
                               "nazwy usługi podanej po ukośniku."),
                QStringLiteral("Sprawdź pisownię nazwy serwera oraz DNS lub plik hosts (można też podać adres IP); "
                               "po ukośniku podaje się numer portu albo nazwę usługi z pliku services.")};
    case AttachCause::ConnectFailed:
        return {cause, QStringLiteral("Nie udało się nawiązać połączenia TCP z serwerem."),
                QStringLiteral("Sprawdź, czy serwer Firebird działa i nasłuchuje na tym porcie (RemoteServicePort "
                               "w firebird.conf, domyślnie 3050) i czy zapora sieciowa przepuszcza do niego "
                               "połączenia.")};
    case AttachCause::ConnectionLost:
        return {cause, QStringLiteral("Połączenie z serwerem zostało przerwane w trakcie dołączania do bazy."),
                QStringLiteral("Sprawdź, czy serwer nie został zatrzymany i czy sieć lub zapora nie zrywa "
                               "połączeń; przyczynę może podawać firebird.log serwera.")};
    case AttachCause::NotFirebird:
        return {cause,
                QStringLiteral("Usługa na tym porcie nie podjęła rozmowy z klientem Firebird: to nie jest serwer "
                               "Firebird albo nie przyjmuje protokołu tego klienta."),
                QStringLiteral("Sprawdź, czy ścieżka wskazuje port serwera Firebird, a nie innej usługi, i czy "
                               "wersje klienta i serwera do siebie pasują.")};
    case AttachCause::FileNotFound:
        return {cause, QStringLiteral("Nie ma pliku bazy danych pod tą ścieżką."),
                QStringLiteral("Sprawdź ścieżkę. Przy połączeniu z serwerem podaje się ją tak, jak widzi ją "
                               "komputer serwera (np. C:\\Bazy\\baza.fdb na jego dysku, a nie dysk sieciowy "
                               "stacji), albo podaje się alias z databases.conf.")};
    case AttachCause::FileAccessDenied:
        return {cause, QStringLiteral("Brak uprawnień do otwarcia pliku bazy danych."),
                QStringLiteral("Konto, na którym działa silnik Firebird (usługa serwera, a przy pliku lokalnym ten "
                               "program), musi mieć prawo odczytu i zapisu pliku bazy i jego folderu.")};
    case AttachCause::FileNotOpened:
        return {cause,
                QStringLiteral("Serwer nie może otworzyć pliku bazy danych pod tą ścieżką (powód podaje komunikat "
                               "jego systemu)."),
                QStringLiteral("Ścieżka dotyczy dysku serwera, nie stacji: sprawdź, czy plik istnieje na "
                               "komputerze serwera dokładnie pod nią (albo użyj aliasu z databases.conf) i czy "
                               "konto usługi Firebird ma do niego prawa.")};
    case AttachCause::NotADatabase:
        return {cause, QStringLiteral("Plik pod tą ścieżką nie jest bazą danych Firebird albo jest uszkodzony."),
                QStringLiteral("Sprawdź, czy ścieżka wskazuje plik bazy (zwykle .fdb lub .gdb), a nie inny plik "
                               "lub folder.")};
    case AttachCause::OdsMismatch:
        return {cause,
                QStringLiteral("Plik bazy ma format (ODS) innej wersji serwera niż ta, która próbuje go otworzyć."),
                QStringLiteral("Otwórz bazę serwerem w wersji, która ją utworzyła, albo przenieś ją na ten serwer "
                               "kopią zapasową (gbak).")};
    case AttachCause::Shutdown:
        return {cause, QStringLiteral("Baza danych jest zamknięta przez administratora (shutdown)."),
                QStringLiteral("Administrator musi przywrócić ją do pracy, np. poleceniem gfix -online.")};
    case AttachCause::Unavailable:
        return {cause,
                QStringLiteral("Klient nie ma drogi do tej bazy: plik lokalny otwiera wbudowany silnik "
                               "(embedded), a ten klient go nie ma."),
                QStringLiteral("Podaj ścieżkę z nazwą serwera (serwer:ścieżka) albo zainstaluj klienta z "
                               "wbudowanym silnikiem.")};
    // Other shares the fallback after the switch, so the generic texts are written in one place
    // only.
    case AttachCause::Other:
        break;
    }
    return {AttachCause::Other, QStringLiteral("Dołączenie do bazy nie powiodło się z przyczyny innej niż "
                                               "najczęstsze."),
            QStringLiteral("Szczegóły podaje komunikat klienta Firebird.")};
}

// A file the engine could not open: the system's error number tells why,
// when the engine ran in this process and passed it on.
AttachCause openFailure(int systemError)
{
    // The numbers come from the platform: Windows error codes on Windows, errno values elsewhere.
    // A system error of 0, which is what arrives when the engine did not pass one on, matches no
    // case and gives FileNotOpened. Any other number not listed does the same.
    switch (systemError) {
#ifdef Q_OS_WIN
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
        return AttachCause::FileNotFound;
    case 5:  // ERROR_ACCESS_DENIED
        return AttachCause::FileAccessDenied;
#else
    case ENOENT:
    case ENOTDIR:
        return AttachCause::FileNotFound;
    case EACCES:
    case EPERM:
        return AttachCause::FileAccessDenied;
#endif
    // FileNotOpened's explanation sends the user to the server's own message for the reason.
    default:
        return AttachCause::FileNotOpened;
    }
}

// The cause one code names; the codes that follow it refine the two
// general ones (an I/O error, a network error).
std::optional<AttachCause> causeAt(const QList<ISC_STATUS>& codes, qsizetype i, int systemError)
{
    // Looks for any of the wanted codes anywhere after position i, not just in the next slot.
    // Codes before i are never looked at.
    const auto followedBy = [&](std::initializer_list<ISC_STATUS> wanted) {
        for (qsizetype j = i + 1; j < codes.size(); ++j)
            if (std::find(wanted.begin(), wanted.end(), codes[j]) != wanted.end())
                return true;
        return false;
    };
    // A code with no case returns nullopt, so the caller goes on to the next code in the list.
    switch (codes[i]) {
    case isc_login:
        return AttachCause::Login;
    case isc_login_error:
    case isc_auth_data:
    case isc_auth_datalength:
        return AttachCause::AuthPlugin;
    case isc_wirecrypt_incompatible:
    case isc_miss_wirecrypt:
    case isc_wirecrypt_key:
    case isc_wirecrypt_plugin:
        return AttachCause::WireEncryption;
    case isc_net_lookup_err:
    case isc_host_unknown:
        return AttachCause::HostUnknown;
    case isc_net_connect_err:
        return AttachCause::ConnectFailed;
    // The general network error is refined by what follows it. For {isc_network_error,
    // isc_net_read_err}, the lookup check finds nothing, the read/write check matches, and the
    // result is ConnectionLost. If a lookup error and a read error both follow, the lookup check
    // runs first and HostUnknown wins.
    case isc_network_error:
        if (followedBy({isc_net_lookup_err, isc_host_unknown}))
            return AttachCause::HostUnknown;
        if (followedBy({isc_net_read_err, isc_net_write_err}))
            return AttachCause::ConnectionLost;
        // A network error followed by nothing more specific counts as a failed connection.
        return AttachCause::ConnectFailed;
    case isc_net_read_err:
    case isc_net_write_err:
    // A connection lost after the link was made, and an attachment shut down during the attach,
    // get the same advice.
    case isc_conn_lost:
    case isc_lost_db_connection:
    case isc_att_shutdown:
        return AttachCause::ConnectionLost;
    case isc_connect_reject:
    case isc_bad_protocol:
        return AttachCause::NotFirebird;
    // For {isc_io_error, isc_io_open_err} with system error ENOENT the result is FileNotFound. On
    // Windows, error 5 gives FileAccessDenied.
    case isc_io_error:
        // Opening failed, or the file opened and what was read of it made
        // no database (too short, a folder, not a database page).
        if (followedBy({isc_io_open_err, isc_io_access_err}))
            return openFailure(systemError);
        // An I/O error with no open or access code after it means the file was read, so its
        // contents are blamed.
        return AttachCause::NotADatabase;
    case isc_bad_db_format:
        return AttachCause::NotADatabase;
    case isc_wrong_ods:
    case isc_badodsver:
        return AttachCause::OdsMismatch;
    case isc_shutdown:
    case isc_shutinprog:
        return AttachCause::Shutdown;
    case isc_unavailable:
        return AttachCause::Unavailable;
    default:
        // Unmapped codes, including the open and access codes themselves, give nullopt. They count
        // only as refinements of an io_error before them.
        return std::nullopt;
    }
}

} // namespace

// Returns the diagnosis for the first code that maps to a cause, so earlier codes outrank later
// ones. For codes {X, isc_login}, where X has no case, the loop skips X and returns Login.
AttachDiagnosis diagnoseAttachError(const db::FbError& error)
{
    // An error that carries no code list is still diagnosed from its single main code.
    const QList<ISC_STATUS> codes = error.gdsCodes().isEmpty() ? QList<ISC_STATUS>{error.gdsCode()}
                                                                : error.gdsCodes();
    for (qsizetype i = 0; i < codes.size(); ++i)
        if (const std::optional<AttachCause> cause = causeAt(codes, i, error.systemError()))
            return diagnosis(*cause);
    // Also reached for an empty list, and for a single code that maps to nothing.
    return diagnosis(AttachCause::Other);
}

} // namespace diag
