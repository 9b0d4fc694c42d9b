/*
 * Runs a connection diagnosis as a fixed sequence of steps and reports each step as it ends. Every
 * step is a job posted to worker_. The job reads and fills a Run shared through a shared_ptr, and
 * its Outcome comes back to the completion callback, which records the step and calls next() for
 * the step after it. A failed step marks the later steps skipped but keeps Detach, so an attached
 * database is still let go. The first failure's verdict then becomes the result. A single-shot
 * timer bounds the attach step. cancel(), the timer and finish() end a run by clearing run_, and
 * callbacks that arrive after that are ignored.
 */
#include "core/diag/Diagnosis.h"

#include "core/common/Errors.h"
#include "core/db/FbClient.h"
#include "core/db/IBDatabase.h"
#include "core/db/IBQuery.h"
#include "core/diag/AttachError.h"
#include "core/diag/Cancellation.h"
#include "core/diag/ClientFacts.h"
#include "core/diag/DatabasePath.h"
#include "core/diag/ServerFacts.h"
#include "core/diag/TcpProbe.h"
#include "core/net/IcmpEcho.h"

#include <iberror.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QTimer>

#include <optional>

#ifndef LACZIB_VERSION
#define LACZIB_VERSION "?"
#endif

namespace diag {

namespace {

using namespace std::chrono;

// The order is load-bearing: later jobs read Run fields filled by earlier ones (params, parsed,
// addresses, connectedAddress, database). Detach is last so that it can still run after any
// failure. By index: Settings 0 … Tcp 5, Attach 6 … Detach 9.
constexpr StepId kOrder[] = {StepId::Settings, StepId::ClientLibrary, StepId::Path,     StepId::Resolve,
                             StepId::Echo,     StepId::Tcp,           StepId::Attach,   StepId::Facts,
                             StepId::TestRead, StepId::Detach};
constexpr int kStepCount = int(std::size(kOrder));

// What a step's job hands back: its mark and finding, and for a failure the
// verdict and the exit code.
struct Outcome {
    StepMark mark = StepMark::Passed;
    QString finding;
    QString verdict;
    // Only a Failed outcome's verdict and code are used; for the other marks they stay at these
    // defaults.
    ExitCode code = ExitCode::Reachable;
    // Filled in by the wrapper that times the job on the worker, not by the job itself.
    microseconds elapsed{0};
};

Outcome passed(const QString& finding)
{
    return {StepMark::Passed, finding, {}, ExitCode::Reachable, {}};
}
Outcome failed(const QString& finding, const QString& verdict, ExitCode code)
{
    return {StepMark::Failed, finding, verdict, code, {}};
}
Outcome skipped(const QString& reason)
{
    return {StepMark::Skipped, reason, {}, ExitCode::Reachable, {}};
}

// One decimal place: 1234 µs gives "1.2 ms".
QString milliseconds(microseconds time)
{
    return QStringLiteral("%1 ms").arg(double(time.count()) / 1000.0, 0, 'f', 1);
}

// A fact the server did not report (nullopt) prints as "no data" rather than as "no".
QString yesNo(const std::optional<bool>& value)
{
    if (!value)
        return QStringLiteral("brak danych");
    return *value ? QStringLiteral("tak") : QStringLiteral("nie");
}

} // namespace

QString stepName(StepId id)
{
    switch (id) {
    case StepId::Settings: return QStringLiteral("Ustawienia");
    case StepId::ClientLibrary: return QStringLiteral("Biblioteka klienta");
    case StepId::Path: return QStringLiteral("Ścieżka do bazy");
    case StepId::Resolve: return QStringLiteral("Nazwa serwera");
    case StepId::Echo: return QStringLiteral("Echo ICMP");
    case StepId::Tcp: return QStringLiteral("Połączenie TCP");
    case StepId::Attach: return QStringLiteral("Przyłączenie do bazy");
    case StepId::Facts: return QStringLiteral("Serwer i baza");
    case StepId::TestRead: return QStringLiteral("Odczyt próbny");
    case StepId::Detach: return QStringLiteral("Odłączenie");
    }
    return {};
}

QString markText(StepMark mark)
{
    switch (mark) {
    case StepMark::Passed: return QStringLiteral("+");
    case StepMark::Failed: return QStringLiteral("X");
    case StepMark::Warning: return QStringLiteral("!");
    case StepMark::Skipped: return QStringLiteral("-");
    }
    return {};
}

// Builds a header, then one line per step with its mark and time, then the verdict. A multi-line
// finding is split on '\n' and each line is indented by four spaces.
QString formatReport(const DiagnosisResult& result)
{
    QString text;
    text += QStringLiteral("Diagnoza połączenia LaczIb %1\n").arg(QLatin1String(LACZIB_VERSION));
    text += QStringLiteral("Data: %1\n").arg(result.started.toString(Qt::ISODate));
    text += QStringLiteral("Stanowisko: %1\n").arg(result.hostName);
    // An empty clientVersion means finish() found no client loaded.
    text += QStringLiteral("Klient Firebird: %1\n")
                .arg(result.clientVersion.isEmpty() ? QStringLiteral("nie wczytany") : result.clientVersion);
    text += QStringLiteral("Baza: %1\n\n").arg(result.databasePath);
    for (const StepResult& step : result.steps) {
        text += QStringLiteral("[%1] %2 (%3)\n").arg(markText(step.mark), step.name, milliseconds(step.elapsed));
        for (const QString& line : step.finding.split(QLatin1Char('\n')))
            text += QStringLiteral("    %1\n").arg(line);
    }
    text += QStringLiteral("\nWynik: %1\n").arg(result.verdict);
    return text;
}

// The state of one diagnosis, shared with its jobs. The fields the jobs fill
// are read by later jobs, or on the owner's thread once the job's outcome
// has come back.
struct Diagnosis::Run {
    DiagnosisResult result;
    // Position in kOrder of the step now running. cancel() and the timeout also use it to know
    // which steps remain.
    int index = 0;
    QString path;
    db::ConnectionParams params;
    DatabasePath parsed;
    QList<QHostAddress> addresses;
    QHostAddress connectedAddress;
    // Starts true, so runs where Echo is skipped (non-TCP paths) add no echo remark to the
    // verdict.
    bool echoAnswered = true;
    // -1 until TestRead has counted the rows.
    qint64 rows = -1;
    // The first failure's verdict and code.
    std::optional<std::pair<QString, ExitCode>> failure;
    Cancellation cancel;
    // Touched only on the worker's thread (the jobs and the clean-up).
    std::optional<db::TIBDatabase> database;
    // Started when a step is posted. The attach timeout reads it because the job has not returned
    // an elapsed time of its own.
    QElapsedTimer stepClock;
};

Diagnosis::~Diagnosis()
{
    // The callbacks are cleared first, so the steps and the finish that cancel() reports do not
    // reach an owner being destroyed.
    if (run_) {
        onFinished = nullptr;
        onStep = nullptr;
        cancel();
    }
}

void Diagnosis::start(const QString& databasePath)
{
    // One run at a time. run_ is cleared by finish(), after which start() may be called again.
    if (run_)
        throw Bibl::Error(QStringLiteral("Diagnoza już trwa."));
    run_ = std::make_shared<Run>();
    // Quotes and surrounding whitespace are removed before the path is stored, so the report and
    // the Path step see the same text.
    run_->path = Bibl::StripQuotes(databasePath).trimmed();
    run_->result.databasePath = run_->path;
    run_->result.started = QDateTime::currentDateTime();
    run_->result.hostName = QHostInfo::localHostName();
    next();
}

Diagnosis::Diagnosis(Bibl::Places places, QObject* parent) : QObject(parent), places_(std::move(places))
{
    attachLimit_.setSingleShot(true);
    connect(&attachLimit_, &QTimer::timeout, this, [this] {
        if (!run_)
            return;
        // The same bound as set when the timer was started: with limits.attach of 30 s and
        // connect_timeout 15, min(30, 17) gives 17 s.
        const auto seconds = duration_cast<std::chrono::seconds>(limits.attach).count();
        const int timeout = run_->params.connectTimeout;
        const qint64 bound = std::min<qint64>(seconds, timeout + 2);
        std::shared_ptr<Run> run = run_;
        // The attach may still come: it is detached on the worker's thread.
        worker_.abandon([run] { run->database.reset(); });
        // The failed attach is recorded with the time measured so far, since the job never
        // returned.
        StepResult step{StepId::Attach, stepName(StepId::Attach), StepMark::Failed,
                        duration_cast<microseconds>(nanoseconds(run->stepClock.nsecsElapsed())),
                        QStringLiteral("Serwer nie dokończył przyłączenia w ciągu %1 s.").arg(bound)};
        const QString verdict = QStringLiteral("%1:%2 przyjmuje połączenia, ale nie odpowiada jak serwer Firebird "
                                               "w ciągu %3 s: sprawdź, czy na tym porcie działa Firebird.")
                                    .arg(run->connectedAddress.toString())
                                    .arg(run->parsed.port)
                                    .arg(bound);
        stepDone(step);
        // Every remaining step is skipped, Detach included. The clean-up handed to abandon lets go
        // of the database if the attach finishes later.
        for (++run->index; run->index < kStepCount; ++run->index)
            stepDone({kOrder[run->index], stepName(kOrder[run->index]), StepMark::Skipped, {},
                      QStringLiteral("pominięto po błędzie w kroku „%1”").arg(stepName(StepId::Attach))});
        finish(verdict, ExitCode::Attach);
    });
}

void Diagnosis::cancel()
{
    // Nothing runs, or the run has already finished: a no-op.
    if (!run_)
        return;
    std::shared_ptr<Run> run = run_;
    // Signalled first, so a TCP probe waiting on the handle wakes up at once.
    run->cancel.cancel();
    // Stopped here so the attach timeout cannot fire for a run that has already ended.
    attachLimit_.stop();
    worker_.abandon([run] { run->database.reset(); });
    // The current step's name is taken before the loop moves the index. If every step has already
    // been reported, the name is empty.
    const QString at = run->index < kStepCount ? stepName(kOrder[run->index]) : QString();
    // The step in progress is included and is marked as interrupted, together with every step
    // after it.
    for (; run->index < kStepCount; ++run->index)
        stepDone({kOrder[run->index], stepName(kOrder[run->index]), StepMark::Skipped, {},
                  QStringLiteral("przerwano")});
    finish(QStringLiteral("Diagnozę przerwano na kroku „%1”.").arg(at), ExitCode::Cancelled);
}

void Diagnosis::stepDone(StepResult step)
{
    run_->result.steps.append(step);
    if (onStep)
        onStep(step);
}

void Diagnosis::finish(const QString& verdict, ExitCode code)
{
    // Moving run_ out leaves it null, so late job callbacks, the timeout and a later cancel() all
    // do nothing. The local copy keeps the Run alive for the callback.
    std::shared_ptr<Run> run = std::move(run_);
    attachLimit_.stop();
    run->result.verdict = verdict;
    run->result.exitCode = code;
    // Reports the client that is already loaded. When none is loaded, no load is attempted, since
    // no candidates are passed.
    if (db::clientLoaded())
        run->result.clientVersion = readClientLibraryFacts({}).version;
    if (onFinished)
        onFinished(run->result);
}

void Diagnosis::next()
{
    Run& run = *run_;
    // Past the last step: a recorded failure gives its verdict and code; otherwise the database is
    // reported reachable, with its row count.
    if (run.index >= kStepCount) {
        if (run.failure) {
            finish(run.failure->first, run.failure->second);
            return;
        }
        QString verdict = QStringLiteral("Baza %1 jest osiągalna i czytelna: tabela substancje ma %2 wierszy.")
                              .arg(run.path)
                              .arg(run.rows);
        if (!run.echoAnswered)
            verdict += QStringLiteral(" Echo ICMP nie wróciło, ale połączeniu to nie przeszkadza.");
        finish(verdict, ExitCode::Reachable);
        return;
    }
    const StepId id = kOrder[run.index];
    // The places, the limits and the shared Run are captured by value, because the job runs on the
    // worker's thread. The shared_ptr also keeps Run alive after run_ is cleared.
    const Bibl::Places places = places_;
    const DiagnosisLimits bounds = limits;
    std::shared_ptr<Run> shared = run_;
    std::function<Outcome()> job;
    // parsed is filled by the Path step, which comes before Resolve, Echo and Tcp, so these three
    // see the real kind. They are skipped unless the path is TCP.
    const bool remote = run.parsed.kind == DatabasePath::Kind::Tcp;
    switch (id) {
    case StepId::Settings:
        job = [shared, places] {
            Run& r = *shared;
            // The presence of merido.ini is only reported. A missing file does not fail this step.
            const QString merido = places.UserDataFolder() + QStringLiteral("merido.ini");
            QString finding = QStringLiteral("merido.ini: %1 (%2)\npolaczenie.ini: %3")
                                  .arg(merido,
                                       QFileInfo(merido).isFile() ? QStringLiteral("jest")
                                                                  : QStringLiteral("brak pliku"),
                                       places.connectionSettingsPath);
            try {
                // Throws Bibl::Error when the connection settings cannot be read, and that fails
                // the run with ExitCode::Settings.
                r.params = db::LoadConnectionParams(places);
            } catch (const Bibl::Error& e) {
                return failed(finding + QLatin1Char('\n') + e.message(),
                              QStringLiteral("Ustawień połączenia nie da się odczytać: popraw plik %1.")
                                  .arg(places.connectionSettingsPath),
                              ExitCode::Settings);
            }
            finding += QStringLiteral("\nużytkownik: %1, zestaw znaków: %2, connect_timeout: %3 s")
                           .arg(r.params.userName, r.params.lcCtype)
                           .arg(r.params.connectTimeout);
            return passed(finding);
        };
        break;
    case StepId::ClientLibrary:
        job = [shared] {
            // Uses the client library list read by the Settings step.
            const ClientLibraryFacts facts = readClientLibraryFacts(shared->params.clientLibraries);
            if (!facts.loaded) {
                QStringList tried;
                for (const db::ClientLoadFailure& f : facts.tried)
                    tried << QStringLiteral("%1: %2").arg(f.file, f.reason);
                return failed(QStringLiteral("%1\npróbowano:\n%2").arg(facts.loadError, tried.join(QLatin1Char('\n'))),
                              QStringLiteral("Nie ma biblioteki klienta Firebird: zainstaluj klienta Firebird "
                                             "(fbclient) o bitowości programu (%1 bity).")
                                  .arg(QT_POINTER_SIZE * 8),
                              ExitCode::ClientLibrary);
            }
            QString file = facts.file;
            // A file that is reached through a symbolic link is shown as "file -> target".
            if (!facts.realFile.isEmpty() && facts.realFile != facts.file)
                file += QStringLiteral(" -> ") + facts.realFile;
            return passed(QStringLiteral("%1, wersja %2, %3 bity")
                              .arg(file, facts.version.isEmpty() ? QStringLiteral("nieznana") : facts.version)
                              .arg(facts.bits));
        };
        break;
    case StepId::Path:
        job = [shared] {
            Run& r = *shared;
            // Checked before parsing, because parseDatabasePath accepts any text, an empty one
            // included, as a local path.
            if (r.path.isEmpty())
                return failed(QStringLiteral("Ścieżka do bazy jest pusta."),
                              QStringLiteral("Nie podano ścieżki do bazy: wpisz ją albo zapisz w ustawieniach."),
                              ExitCode::Path);
            r.parsed = parseDatabasePath(r.path);
            const DatabasePath& p = r.parsed;
            switch (p.kind) {
            case DatabasePath::Kind::Local:
                return passed(QStringLiteral("plik lokalny %1 (silnik wbudowany)").arg(p.path));
            case DatabasePath::Kind::Tcp:
                // Port 0 means the service name is neither a number nor in the system's services
                // list, and it is not the default gds_db with its 3050 fallback. The attach could
                // not connect, so the run stops here.
                if (p.port == 0)
                    return failed(QStringLiteral("serwer %1, usługa „%2” nieznana systemowi").arg(p.host, p.service),
                                  QStringLiteral("Usługa „%1” w ścieżce nie jest znana temu komputerowi: podaj "
                                                 "numer portu (np. %2/3050:ścieżka).")
                                      .arg(p.service, p.host),
                                  ExitCode::Path);
                return passed(QStringLiteral("serwer %1, port %2%3, ścieżka na serwerze: %4")
                                  .arg(p.host)
                                  .arg(p.port)
                                  .arg(p.serviceGiven && p.service != QString::number(p.port)
                                           ? QStringLiteral(" (usługa %1)").arg(p.service)
                                           : QString(),
                                       p.path));
            case DatabasePath::Kind::NamedPipe:
            case DatabasePath::Kind::SharedMemory:
                return passed(QStringLiteral("%1: %2 (protokół tylko systemu Windows)")
                                  .arg(p.protocol.isEmpty() ? QStringLiteral("wnet") : p.protocol, p.path));
            }
            // Reached only for a kind the switch does not list.
            return passed(p.path);
        };
        break;
    case StepId::Resolve:
        if (!remote) {
            job = [] { return skipped(QStringLiteral("nie dotyczy: baza nie jest na serwerze TCP")); };
            break;
        }
        job = [shared] {
            Run& r = *shared;
            const QHostInfo info = QHostInfo::fromName(r.parsed.host);
            for (const QHostAddress& a : info.addresses())
                if (r.parsed.family == QAbstractSocket::AnyIPProtocol || a.protocol() == r.parsed.family)
                    r.addresses << a;
            // When the name resolves but only to the other family, the resolver reports no error,
            // so the finding says no address of this family instead of giving an error string.
            if (r.addresses.isEmpty())
                return failed(QStringLiteral("brak adresu dla „%1”: %2")
                                  .arg(r.parsed.host,
                                       info.error() == QHostInfo::NoError ? QStringLiteral("brak adresu tej rodziny")
                                                                          : info.errorString()),
                              QStringLiteral("Nazwy serwera „%1” nie da się przetłumaczyć na adres: sprawdź jej "
                                             "pisownię, DNS albo plik hosts.")
                                  .arg(r.parsed.host),
                              ExitCode::Resolve);
            QStringList found;
            for (const QHostAddress& a : r.addresses)
                found << a.toString();
            return passed(found.join(QStringLiteral(", ")));
        };
        break;
    case StepId::Echo:
        if (!remote) {
            job = [] { return skipped(QStringLiteral("nie dotyczy: baza nie jest na serwerze TCP")); };
            break;
        }
        job = [shared, bounds] {
            Run& r = *shared;
            // Resolve passed, so the list is not empty. Only the first address is pinged.
            const QHostAddress target = r.addresses.first();
            Outcome out;
            try {
                IcmpEcho::Socket socket(target.protocol(), [](const QString&) {});
                IcmpEcho::Options options;
                options.timeoutMs = bounds.echoTimeoutMs;
                const IcmpEcho::Result echo = socket.echo(target, options, 1);
                if (echo.replies > 0)
                    return passed(QStringLiteral("odpowiedź od %1 w %2 ms").arg(target.toString()).arg(echo.roundTripMs));
                out.finding = QStringLiteral("brak odpowiedzi od %1: %2")
                                  .arg(target.toString(), IcmpEcho::ipStatusText(echo.status));
            } catch (const Bibl::Error& e) {
                out.finding = QStringLiteral("echa nie wysłano: %1").arg(e.message());
            }
            // Reached when no reply came or when the socket could not be made (the exception
            // path). Echo only ever warns, since many networks drop ICMP and the TCP step decides.
            out.mark = StepMark::Warning;
            out.finding += QStringLiteral("\n(wiele sieci odrzuca echo; o połączeniu rozstrzyga krok TCP)");
            r.echoAnswered = false;
            return out;
        };
        break;
    case StepId::Tcp:
        if (!remote) {
            job = [] { return skipped(QStringLiteral("nie dotyczy: baza nie jest na serwerze TCP")); };
            break;
        }
        job = [shared, bounds] {
            Run& r = *shared;
            // The run's Cancellation is passed in, so cancel() can interrupt the probe's waits.
            const QList<TcpProbeResult> results = probeTcp(r.addresses, r.parsed.port, bounds.tcp, r.cancel);
            QStringList lines;
            for (const TcpProbeResult& t : results) {
                const QString where = QStringLiteral("%1:%2").arg(t.address.toString()).arg(t.port);
                switch (t.outcome) {
                case TcpOutcome::Connected:
                    // If more than one address connects, the address kept is the last one in the
                    // results.
                    r.connectedAddress = t.address;
                    lines << QStringLiteral("%1: połączono w %2").arg(where, milliseconds(t.elapsed));
                    break;
                case TcpOutcome::Refused:
                    lines << QStringLiteral("%1: odmowa połączenia (nic nie nasłuchuje)").arg(where);
                    break;
                case TcpOutcome::NoAnswer:
                    lines << QStringLiteral("%1: brak odpowiedzi w ciągu %2 ms (pakiety są odrzucane)")
                                 .arg(where)
                                 .arg(bounds.tcp.count());
                    break;
                case TcpOutcome::Unreachable:
                    lines << QStringLiteral("%1: nieosiągalny (%2)").arg(where, t.systemText);
                    break;
                case TcpOutcome::Failed:
                    lines << QStringLiteral("%1: błąd (%2)").arg(where, t.systemText);
                    break;
                case TcpOutcome::Cancelled:
                    lines << QStringLiteral("%1: przerwano").arg(where);
                    break;
                }
            }
            const QString finding = lines.join(QLatin1Char('\n'));
            // One connected address is enough to pass, even if the other addresses refused or
            // timed out.
            if (!r.connectedAddress.isNull())
                return passed(finding);
            // The verdict describes the last address tried.
            const TcpProbeResult& last = results.last();
            const QString address = last.address.toString();
            const quint16 port = r.parsed.port;
            QString verdict;
            switch (last.outcome) {
            case TcpOutcome::Refused:
                verdict = QStringLiteral("Port %1 na %2 odrzuca połączenia: serwer Firebird nie działa albo "
                                         "nasłuchuje na innym porcie.")
                              .arg(port)
                              .arg(address);
                break;
            case TcpOutcome::NoAnswer:
                verdict = QStringLiteral("Port %1 na %2 nie odpowiada: pakiety zatrzymuje zapora sieciowa po drodze "
                                         "albo na serwerze; trzeba ją otworzyć dla portu %1.")
                              .arg(port)
                              .arg(address);
                break;
            case TcpOutcome::Unreachable:
                verdict = QStringLiteral("Adres %1 jest nieosiągalny z tego komputera: sprawdź sieć, trasę albo VPN.")
                              .arg(address);
                break;
            default:
                verdict = QStringLiteral("Nie udało się połączyć z portem %1 na %2: %3")
                              .arg(port)
                              .arg(address, last.systemText);
                break;
            }
            return failed(finding, verdict, ExitCode::Tcp);
        };
        break;
    case StepId::Attach: {
        // Bounded by the smaller of the configured attach limit and connect_timeout plus 2 s; for
        // example, 30 s and 15 give 17 s. The timer runs on the owner's thread, so it can end the
        // step while Open() is still blocked on the worker.
        const qint64 bound = std::min<qint64>(duration_cast<std::chrono::seconds>(bounds.attach).count(),
                                              run.params.connectTimeout + 2);
        attachLimit_.start(int(bound * 1000));
        job = [shared] {
            Run& r = *shared;
            // A new database object for each attempt. It is reset on failure, so Detach finds none
            // and is skipped.
            r.database.emplace();
            r.database->setParams(r.params);
            r.database->DatabaseName = r.path;
            try {
                r.database->Open();
            } catch (const db::FbError& e) {
                r.database.reset();
                // The client's own message goes into the finding, and the mapped explanation and
                // hint make up the verdict.
                const AttachDiagnosis d = diagnoseAttachError(e);
                return failed(QStringLiteral("%1\n%2 %3").arg(e.message(), d.explanation, d.hint),
                              QStringLiteral("%1 %2").arg(d.explanation, d.hint), ExitCode::Attach);
            } catch (const Bibl::Error& e) {
                r.database.reset();
                // Any other library error is used as both the finding and the verdict.
                return failed(e.message(), e.message(), ExitCode::Attach);
            }
            return passed(QStringLiteral("przyłączono jako %1 (zestaw znaków połączenia %2)")
                              .arg(r.params.userName, r.params.lcCtype));
        };
        break;
    }
    case StepId::Facts:
        job = [shared] {
            Run& r = *shared;
            try {
                // Runs only after Attach passed, so database holds an attached connection.
                const ServerFacts f = readServerFacts(*r.database);
                QString text = QStringLiteral("serwer: %1 (zgodność: %2)\n")
                                   .arg(f.firebirdVersions.isEmpty() ? QStringLiteral("nie podaje")
                                                                     : f.firebirdVersions.join(QStringLiteral(" / ")),
                                        f.implementationVersion);
                text += QStringLiteral("baza: ODS %1.%2, strona %3 B, dialekt %4, zestaw znaków %5")
                            .arg(f.odsMajor)
                            .arg(f.odsMinor)
                            .arg(f.pageSize)
                            .arg(f.sqlDialect)
                            .arg(f.characterSet);
                const AttachmentFacts& a = f.attachment;
                // The connection line is printed only when the server reported a protocol or an
                // authentication method.
                if (!a.protocol.isEmpty() || !a.authMethod.isEmpty())
                    text += QStringLiteral("\npołączenie: protokół %1 %2, adres %3, uwierzytelnianie %4, "
                                           "szyfrowanie %5, kompresja %6")
                                .arg(a.protocol, a.remoteVersion, a.remoteAddress, a.authMethod,
                                     yesNo(a.wireEncrypted), yesNo(a.wireCompressed));
                return passed(text);
            } catch (const Bibl::Error& e) {
                return failed(e.message(),
                              QStringLiteral("Przyłączono, ale serwer nie podał informacji o bazie: %1").arg(e.message()),
                              ExitCode::Read);
            }
        };
        break;
    case StepId::TestRead:
        job = [shared] {
            Run& r = *shared;
            try {
                // The transaction and the query live in this scope and are gone before the job
                // returns, and Detach runs after them.
                db::TIBTransaction transaction(&*r.database);
                db::TIBQuery query(&*r.database, &transaction);
                // One statement: a missing table shows as the server's
                // "Table unknown" at prepare, which saves a look into the
                // system tables on every diagnosis.
                query.SQL = QStringLiteral("select count(*) from substancje");
                try {
                    query.Open();
                } catch (const db::FbError& e) {
                    // Only a missing table gets the friendlier message. Any other server error is
                    // rethrown to the outer catch and reported as a general read failure.
                    if (!e.gdsCodes().contains(isc_dsql_relation_err))
                        throw;
                    return failed(QStringLiteral("tabeli substancje nie ma w tej bazie (%1)")
                                      .arg(QString(e.message()).replace(QLatin1Char('\n'), QLatin1String("; "))),
                                  QStringLiteral("Baza odpowiada, ale nie ma w niej tabeli substancje: to nie jest "
                                                 "baza programów pakietu albo wskazano inny plik."),
                                  ExitCode::Read);
                }
                // The count is read as text and converted; text that is not a number gives 0.
                r.rows = query.asText(0, query.value(0, 0)).trimmed().toLongLong();
                query.Close();
                transaction.commit();
                return passed(QStringLiteral("tabela substancje: %1 wierszy").arg(r.rows));
            } catch (const Bibl::Error& e) {
                return failed(e.message(),
                              QStringLiteral("Tabeli substancje nie da się odczytać: %1").arg(e.message()),
                              ExitCode::Read);
            }
        };
        break;
    case StepId::Detach:
        job = [shared] {
            Run& r = *shared;
            // No database means the attach failed or was never attempted.
            if (!r.database)
                return skipped(QStringLiteral("nie przyłączono"));
            try {
                r.database->Close();
            } catch (const Bibl::Error& e) {
                // A failed close still drops the object. It counts as a warning only, so a run
                // that has passed to this point stays reachable.
                r.database.reset();
                return Outcome{StepMark::Warning, e.message(), {}, ExitCode::Reachable, {}};
            }
            r.database.reset();
            return passed(QStringLiteral("odłączono"));
        };
        break;
    }
    // Started before posting, so the attach timeout measures from the moment the step is handed to
    // the worker.
    run.stepClock.start();
    worker_.post(
        this,
        [job] {
            QElapsedTimer clock;
            clock.start();
            Outcome out = job();
            out.elapsed = duration_cast<microseconds>(nanoseconds(clock.nsecsElapsed()));
            return out;
        },
        [this, id](std::future<Outcome> future) {
            // The run was cancelled or timed out while this job ran, so its late result is
            // dropped.
            if (!run_)
                return;
            Outcome out;
            try {
                out = future.get();
            } catch (const Bibl::Error& e) {
                // This machine's own failure (no socket to be had): it ends
                // the diagnosis, with the system's message as the finding.
                out = failed(e.message(), e.message(), ExitCode::Usage);
                // A Tcp step that throws keeps ExitCode::Tcp; any other step is reported with
                // ExitCode::Usage.
                out.code = id == StepId::Tcp ? ExitCode::Tcp : ExitCode::Usage;
            }
            // The attach has returned in time, so the timeout must not fire any more; for the
            // other steps this does nothing.
            attachLimit_.stop();
            stepDone({id, stepName(id), out.mark, out.elapsed, out.finding});
            if (out.mark == StepMark::Failed) {
                // Later steps cannot run; a database still attached is let go.
                for (++run_->index; run_->index < kStepCount; ++run_->index) {
                    const StepId later = kOrder[run_->index];
                    if (later == StepId::Detach)
                        break;
                    stepDone({later, stepName(later), StepMark::Skipped, {},
                              QStringLiteral("pominięto po błędzie w kroku „%1”").arg(stepName(id))});
                }
                run_->failure = std::pair(out.verdict, out.code);
                next(); // the detach, when it is still to come
                return;
            }
            ++run_->index;
            next();
        });
}

} // namespace diag
