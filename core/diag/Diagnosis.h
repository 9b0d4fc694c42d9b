#pragma once
// Why a database cannot be reached: the layers between this workstation and
// the database checked one after another (settings, client library, path,
// name, echo, TCP, attach, facts, a test read, detach), each step told as it
// finishes, then a verdict in one or two Polish sentences.
#include "core/common/Bibl.h"
#include "core/common/Worker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace diag {

enum class StepMark { Passed, Failed, Warning, Skipped };

enum class StepId { Settings, ClientLibrary, Path, Resolve, Echo, Tcp, Attach, Facts, TestRead, Detach };

// The layer a diagnosis stopped at, as the command line's exit code.
enum class ExitCode : int {
    Reachable = 0,
    Usage = 1,
    Settings = 2,
    ClientLibrary = 3,
    Path = 4,
    Resolve = 5,
    Tcp = 6,
    Attach = 7,
    Read = 8,
    Cancelled = 9,
};

struct StepResult {
    StepId id = StepId::Settings;
    QString name; // Polish, as shown
    StepMark mark = StepMark::Skipped;
    std::chrono::microseconds elapsed{0};
    QString finding; // Polish; may span lines
};

struct DiagnosisResult {
    QString databasePath;
    QList<StepResult> steps;
    QString verdict;
    ExitCode exitCode = ExitCode::Reachable;
    QString clientVersion; // empty when no client loaded
    QDateTime started;
    QString hostName; // the workstation's
};

// How long the steps that wait may wait.
struct DiagnosisLimits {
    std::chrono::milliseconds tcp{5000};
    int echoTimeoutMs = 2000;
    // The tool's own bound on the attach, over the client's connect_timeout:
    // the client does not bound its own TCP connect.
    std::chrono::milliseconds attach{30000};
};

// The steps' names in their order.
QString stepName(StepId id);
// One character for a mark: "+" passed, "X" failed, "!" warning, "-" skipped.
QString markText(StepMark mark);

// The whole diagnosis as plain text: the steps, their times and findings, the
// verdict, the tool's and the client's versions, the date and time and the
// workstation's name. It never holds the password (no step reports it).
QString formatReport(const DiagnosisResult& result);

// Runs the steps: every one that may block runs on a worker thread, the
// outcomes come back on the thread that made the object, which must run an
// event loop. cancel() (or destroying the object) stops at once, leaving a
// blocked call to finish on its own.
class Diagnosis : public QObject {
public:
    explicit Diagnosis(Bibl::Places places, QObject* parent = nullptr);
    ~Diagnosis() override;

    DiagnosisLimits limits;
    // Each step as it finishes; then the result, once.
    std::function<void(const StepResult&)> onStep;
    std::function<void(const DiagnosisResult&)> onFinished;

    // Starts a diagnosis of databasePath (double quotes are ignored).
    // Throws Bibl::Error while one runs.
    void start(const QString& databasePath);
    bool running() const { return static_cast<bool>(run_); }
    // Stops at once: the remaining steps are skipped, the verdict says the
    // diagnosis was stopped, and onFinished comes before this returns.
    void cancel();

private:
    struct Run;
    void next();
    void stepDone(StepResult step);
    void finish(const QString& verdict, ExitCode code);

    Bibl::Places places_;
    Bibl::Worker worker_;
    std::shared_ptr<Run> run_;
    // The tool's own bound on the attach. Kept here, not in the run: the
    // run may end on the worker's thread, and a timer dies on its own.
    QTimer attachLimit_;
};

} // namespace diag
