#pragma once
// The tool's main window: database path, connection commands, and the pages
// "Testuj" (ad-hoc query), "Ping" and "Diagnoza".
#include "core/common/Bibl.h"
#include "core/common/Worker.h"
#include "gui/grid/DataSource.h"
#include "core/db/IBDatabase.h"
#include "core/db/IBQuery.h"
#include "ui_laczib_u.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <exception>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace diag {
class Diagnosis;
struct DiagnosisResult;
} // namespace diag

namespace Bibl {
class WaitIndicator;
}

class TfrmLaczIb : public QDialog, public Ui::TfrmLaczIb {
    Q_OBJECT
public:
    // The window of a run with these places: the program's own unless a
    // test gives its folders.
    explicit TfrmLaczIb(const Bibl::Places& places = Bibl::Places::ofThisProgram(), QWidget* parent = nullptr);
    ~TfrmLaczIb() override;

    // ------------------------------------------------------------ lifecycle
    void FormCreate();
    void FormDestroy();

    // ------------------------------------------------------- connection
    void Button3Click();
    void Button4Click();
    void InfoBtnClick();

    // ----------------------------------------------------- path setting
    void Button2Click();
    void OpenBtnClick();

    // ------------------------------------------------------- query page
    void ZapytajBtnClick();

    // -------------------------------------------------------- ping page
    void PingButtonClick();
    void Ping1DnsLookupDone(quint16 error);
    void Ping1EchoRequest();
    void Ping1EchoReply(int replies);
    void Ping1Display(const QString& msg);
    // The ping component (class TPing, net/Ping.h), made by FormCreate; the
    // window owns it.
    class TPing* Ping1 = nullptr;

    // --------------------------------------------------- diagnosis page
    void DiagnozujBtnClick();
    void PrzerwijBtnClick();
    void KopiujRaportBtnClick();
    void ZapiszRaportBtnClick();
    // The diagnosis runner (diag::Diagnosis, core/diag/Diagnosis.h), made
    // when the page's commands are wired; the window owns it.
    diag::Diagnosis* Diagnosis1 = nullptr;
    // The last finished diagnosis, for the report; null before the first.
    std::shared_ptr<const diag::DiagnosisResult> lastDiagnosis_;

    // The database components, shared by the connection and query
    // commands, declared in the order they are built: each one uses only
    // those above it, so it dies before them. The grid's model dies first,
    // the database last (detaching, should it still be attached).
    db::TIBDatabase baza;
    db::TIBTransaction IBTransaction;
    db::TIBDatabaseInfo IBDatabaseInfo1;
    // The statement of "Testuj" and the grid's model over its rows.
    db::TIBQuery IBQuery;
    db::TDataSource dsKarty;

    // True while a command of the connection ("Połącz", "Rozłącz", "Info",
    // "Zapytaj") or the grid's reading of further rows waits for its outcome.
    bool Waiting() const { return static_cast<bool>(wait_); }
    // True while chunks of rows are read in the background (once the grid
    // has asked for rows, it reads a few chunks ahead).
    bool ReadingAhead() const { return readAheadRunning_ > 0; }
    // True while the grid has asked for rows that are not in yet (they are
    // being read, or wait for the next frame).
    bool RowsAwaited() const { return rowsWanted_; }
    // Chunks the grid reads ahead of the rows it shows: a few, and in a
    // large result about one in fifty of its rows (at most kMaxReadAhead).
    // Qt's row header recounts the position of every row it has after each
    // insertion, so from kBatchFromRows rows on, all chunks that have come
    // go in at once: the inserts get fewer as the result grows, and scrolling
    // costs the same per row at three million rows as at a hundred thousand.
    static constexpr int kReadAheadChunks = 3;
    static constexpr int kMaxReadAhead = 64;
    static constexpr int kBatchFromRows = 10000;
    int ReadAheadDepth() const;
    // From kBatchFromRows rows on, rows go into the grid at most once a
    // frame (about 60 a second): each insertion repaints the grid, and
    // painting after every chunk would take the processor from the fetch
    // for pictures nobody sees.
    static constexpr int kFrameMs = 16;
    // Chunks read ahead while rows go in a frame at a time: more than a
    // frame's worth (a chunk takes about a millisecond on a local engine).
    static constexpr int kFrameChunks = 24;
    // The tool's own bound on a connect, beyond the client's time-out.
    static constexpr int kConnectMarginSeconds = 5;
    // How long a server has to confirm that it stopped a statement after
    // "Przerwij" before the connection counts as lost.
    static constexpr int kCancelConfirmMs = 1000;
    // A wait shows the busy cursor and disables the commands only once it
    // has lasted this long, so that a quick operation (a connect on the
    // local network, the grid reading rows as it scrolls) makes nothing
    // flicker; until then the handlers ignore the commands themselves.
    static constexpr int kQuietMs = 200;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ConnectHandlers();
    void ArrangeControls();
    void ArrangeKeyboard();

    // Each page's own wiring and start-up work, kept beside its handlers.
    void ConnectPathCommands();
    void LoadDatabasePath();
    void ConnectQueryCommands();
    void ConnectPingCommands();
    void ConnectDiagCommands();
    void CreatePing();
    void StartSockets();
    void StopSockets();

    // Waiting for the connection's worker: the indicator and its end.
    void StartWait(const QString& what, std::function<void()> interrupt);
    void EndWait();
    void ConnectToPath();
    // Gives up a connect: its attachment, should one come, is detached
    // where it arrives; message (when not empty) goes to the reporter.
    void StopConnect(const QString& message);
    // Gives up waiting on the attachment: it counts as lost, and its
    // handles are left to the worker's thread.
    void AbandonConnection();
    void DetachThen(std::function<void()> interrupted, std::function<void()> then);

    // The grid's statement: its server work runs on the connection's worker.
    // Closes the query at once; freeing the statement and the commit follow
    // on the worker, ahead of any later job.
    void CloseQuery();
    // The grid asks for further rows: those read ahead go in at once, else
    // they are awaited.
    void FetchRows();
    // Keeps kReadAheadChunks chunks read or being read on the worker.
    void StartReadAhead();
    // Adds the first chunk read ahead to the grid (or its failure); in a
    // large result all that have come.
    void ApplyReadAhead(bool cancelled);
    // The same, or once the frame is over.
    void TakeRowsWhenDue();
    // The query closed or opened: what was read ahead is of no use.
    void ForgetReadAhead();
    // The wait of a statement (open or fetch), whose "Przerwij" asks the
    // server to cancel it.
    void StartStatementWait(const QString& what);
    void InterruptStatement();
    // Stops waiting on the statement: the connection counts as lost.
    void GiveUpStatement();
    // The server did not confirm the cancel in time.
    void StatementNotConfirmed();
    // Ends a statement's wait; true when the user cancelled it.
    bool EndStatementWait();
    // A fetch that failed: the query closes, the error goes on (unless the
    // user cancelled the statement).
    void FetchFailed(std::exception_ptr error, bool cancelled);

    // Controls that follow the window's right edge, with their distance to it.
    struct RightAnchor {
        QWidget* control;
        int fromRight;
    };
    std::vector<RightAnchor> rightAnchors_;
    QMargins pageControlMargins_;
    // Where this run's folders, settings and client library are.
    const Bibl::Places places_;

    // Runs every client call of the connection, in order, away from the
    // window's thread.
    Bibl::Worker dbWorker_;
    std::unique_ptr<Bibl::WaitIndicator> wait_;
    // The connect under way: where its attachment lands, and its bound.
    std::shared_ptr<db::Attachment> pendingAttach_;
    QTimer connectLimit_;
    QString connectLimitMessage_;
    QElapsedTimer connectClock_;
    // A statement's wait, the statement's cancel asked for, and the bound on
    // its confirmation.
    bool statementWait_ = false;
    bool cancelAsked_ = false;
    QTimer cancelLimit_;
    // The grid's next chunks, read ahead: those come (their rows or a
    // failure), in order, and how many are still being read; whether the
    // grid has asked for rows meanwhile; whether the reading has reached the
    // end (or failed); and which result they belong to (counted at every
    // open and close).
    struct ReadAheadChunk {
        std::optional<db::TIBQuery::Fetching> rows;
        std::exception_ptr error;
    };
    std::deque<ReadAheadChunk> readAheadReady_;
    int readAheadRunning_ = 0;
    bool rowsWanted_ = false;
    bool readAheadEnded_ = false;
    quint64 queryGeneration_ = 0;
    QElapsedTimer lastRowsIn_;
    QTimer rowsInTimer_;
    // The echo's own thread and wait: it does not use the connection.
    Bibl::Worker pingWorker_;
    std::unique_ptr<Bibl::WaitIndicator> pingWait_;
};

// The database file used when the settings file names none: the shared one
// in the all-users folder when it exists, else the one beside the program.
QString DefaultDatabasePath(const Bibl::Places& places);

// The database path as the window would load it at start: the settings
// file's, else the default.
QString SavedDatabasePath(const Bibl::Places& places);
