// The page "Testuj": any SQL statement on the open connection.
#include "gui/window/laczib_u.h"

#include "gui/common/ErrorReporter.h"
#include "gui/common/Notice.h"
#include "gui/common/WaitIndicator.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>
#include <utility>

using Bibl::guard;

namespace {

// Ctrl+C (the platform's copy keys) on the grid copies the whole selection
// with its column titles; the view itself would copy only the current cell.
class GridCopyFilter : public QObject {
public:
    GridCopyFilter(QTableView* grid, db::TDataSource* model) : QObject(grid), grid_(grid), model_(model) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == grid_ && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            QModelIndexList cells = grid_->selectionModel()->selectedIndexes();
            if (cells.isEmpty() && grid_->currentIndex().isValid())
                cells << grid_->currentIndex();
            if (!cells.isEmpty())
                QGuiApplication::clipboard()->setText(model_->selectionText(cells));
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* grid_;
    db::TDataSource* model_;
};

// The rows' indicator column: every section looks the same (no text), so
// its width is that of one section. QHeaderView measures the text of the
// first and last hundred sections whenever the row count changes, which
// costs as much as reading the first rows.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
    {
        // As QTableView's own row header.
        setSectionsClickable(true);
        setHighlightSections(true);
        // Every row one line high, never sized to its contents: no row is
        // measured as rows arrive, however many there are.
        setSectionResizeMode(QHeaderView::Fixed);
    }

    QSize sizeHint() const override
    {
        if (count() == 0)
            return QHeaderView::sizeHint();
        return sectionSizeFromContents(0);
    }
};

// Paints no more of a value than its cell can show: a visible character
// takes at least one pixel, so a cell shows at most as many as it is wide;
// the style then elides what is left at the cell's edge, as it would have
// done with the whole text after shaping all of it. The size hint (fitting a
// column to its contents) keeps the model's text.
class GridCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const qsizetype shown = std::max(1, cell.rect.width()) + 1;
        if (cell.text.size() > shown) {
            qsizetype cut = shown;
            if (cell.text.at(cut - 1).isHighSurrogate())
                --cut;
            cell.text.truncate(cut);
            cell.text.append(QChar(0x2026));
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    }
};

} // namespace

void TfrmLaczIb::ConnectQueryCommands()
{
    // Connect and disconnect close the query, which empties the grid.
    baza.addDataSet(&IBQuery);
    dsKarty.setDataSet(&IBQuery);
    dsKarty.setFetcher([this] { Bibl::guarded([this] { FetchRows(); }); });
    connect(&dsKarty, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ForgetReadAhead(); });
    rowsInTimer_.setSingleShot(true);
    connect(&rowsInTimer_, &QTimer::timeout, this, [this] {
        Bibl::guarded([this] {
            if (rowsWanted_ && !readAheadReady_.empty())
                ApplyReadAhead(false);
        });
    });
    DBGrid1->setVerticalHeader(new IndicatorHeader(DBGrid1));
    // One line per row, as grids show them.
    DBGrid1->setWordWrap(false);
    DBGrid1->setItemDelegate(new GridCellDelegate(DBGrid1));
    DBGrid1->setModel(&dsKarty);
    DBGrid1->installEventFilter(new GridCopyFilter(DBGrid1, &dsKarty));
    // Long lines break anywhere at the box's edge. Qt's usual mode looks for
    // a word boundary first and, for a line without one, searches the rest
    // of it again for every screen line: a pasted 1 MB line without spaces
    // would take minutes to lay out.
    queryMem->setWordWrapMode(QTextOption::WrapAnywhere);
    connect(ZapytajBtn, &QPushButton::clicked, this, guard(this, &TfrmLaczIb::ZapytajBtnClick));
    cancelLimit_.setSingleShot(true);
    connect(&cancelLimit_, &QTimer::timeout, this, [this] { Bibl::guarded([this] { StatementNotConfirmed(); }); });
}

void TfrmLaczIb::ZapytajBtnClick()
{
    // The grid may be reading rows (its commands are not disabled yet).
    if (Waiting())
        return;
    if (!baza.Connected()) {
        Bibl::showNotice(this, QStringLiteral("Baza nie jest podłączna"));
        return;
    }
    CloseQuery();
    // The raw text: the plain-text form would turn no-break spaces inside
    // string literals into ordinary ones.
    QString text = queryMem->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    IBQuery.SQL = text;
    db::TIBQuery::Opening opening = IBQuery.beginOpen();
    StartStatementWait(QStringLiteral("Wykonywanie zapytania…"));
    dbWorker_.post(
        this,
        [opening = std::move(opening)]() mutable {
            opening.run();
            return std::move(opening);
        },
        [this](std::future<db::TIBQuery::Opening> opened) {
            Bibl::guarded([&] {
                const bool cancelled = EndStatementWait();
                try {
                    db::TIBQuery::Opening done = opened.get();
                    // Nothing is read ahead yet: the first screen gets the
                    // machine to itself until it is painted and the grid
                    // asks for more.
                    IBQuery.finishOpen(std::move(done));
                } catch (const db::FbError& e) {
                    // Stopped at the user's word: nothing to report.
                    if (cancelled && e.cancelled())
                        return;
                    throw;
                }
            });
        });
}

void TfrmLaczIb::FetchRows()
{
    if (!readAheadReady_.empty()) {
        TakeRowsWhenDue();
        return;
    }
    if (readAheadRunning_ == 0) {
        // The grid asks again as it scrolls once that command is done.
        if (Waiting())
            return;
        StartReadAhead();
    }
    // Another command's wait covers this one, and its end brings the rows in.
    if (!rowsWanted_ && !Waiting())
        StartStatementWait(QStringLiteral("Odczytywanie wierszy…"));
    rowsWanted_ = true;
}

void TfrmLaczIb::StartReadAhead()
{
    const int depth = ReadAheadDepth();
    while (!readAheadEnded_ && readAheadRunning_ + static_cast<int>(readAheadReady_.size()) < depth) {
        db::TIBQuery::Fetching fetching = IBQuery.beginFetch();
        ++readAheadRunning_;
        dbWorker_.post(
            this,
            [fetching = std::move(fetching)]() mutable {
                fetching.run();
                return std::move(fetching);
            },
            [this, generation = queryGeneration_](std::future<db::TIBQuery::Fetching> fetched) {
                Bibl::guarded([&] {
                    if (generation != queryGeneration_)
                        return;
                    --readAheadRunning_;
                    ReadAheadChunk chunk;
                    try {
                        chunk.rows.emplace(fetched.get());
                        readAheadEnded_ = readAheadEnded_ || chunk.rows->atEnd();
                    } catch (...) {
                        chunk.error = std::current_exception();
                        readAheadEnded_ = true;
                    }
                    readAheadReady_.push_back(std::move(chunk));
                    if (!rowsWanted_)
                        return;
                    if (statementWait_) {
                        ApplyReadAhead(EndStatementWait());
                        return;
                    }
                    TakeRowsWhenDue();
                });
            });
    }
}

int TfrmLaczIb::ReadAheadDepth() const
{
    const qsizetype rows = IBQuery.recordCount();
    // Once rows go in a frame at a time, a frame's worth of chunks must fit.
    const qsizetype least = rows >= kBatchFromRows ? kFrameChunks : kReadAheadChunks;
    return static_cast<int>(std::clamp<qsizetype>(rows / (50 * db::TIBQuery::BufferChunks), least, kMaxReadAhead));
}

void TfrmLaczIb::TakeRowsWhenDue()
{
    const qint64 since = lastRowsIn_.isValid() ? lastRowsIn_.elapsed() : kFrameMs;
    if (IBQuery.recordCount() < kBatchFromRows || since >= kFrameMs) {
        ApplyReadAhead(false);
        return;
    }
    rowsWanted_ = true;
    if (!rowsInTimer_.isActive())
        rowsInTimer_.start(static_cast<int>(kFrameMs - since));
}

void TfrmLaczIb::ApplyReadAhead(bool cancelled)
{
    rowsWanted_ = false;
    rowsInTimer_.stop();
    lastRowsIn_.start();
    const bool batch = IBQuery.recordCount() >= kBatchFromRows;
    do {
        ReadAheadChunk chunk = std::move(readAheadReady_.front());
        readAheadReady_.pop_front();
        if (chunk.error) {
            FetchFailed(chunk.error, cancelled);
            return;
        }
        IBQuery.finishFetch(std::move(*chunk.rows));
    } while (batch && !readAheadReady_.empty());
    if (!IBQuery.eof())
        StartReadAhead();
}

void TfrmLaczIb::ForgetReadAhead()
{
    ++queryGeneration_;
    readAheadReady_.clear();
    readAheadRunning_ = 0;
    rowsWanted_ = false;
    readAheadEnded_ = false;
    rowsInTimer_.stop();
}

void TfrmLaczIb::FetchFailed(std::exception_ptr error, bool cancelled)
{
    try {
        IBQuery.fetchFailed(error);
    } catch (const db::FbError& e) {
        CloseQuery();
        if (cancelled && e.cancelled())
            return;
        throw;
    } catch (...) {
        CloseQuery();
        throw;
    }
}

void TfrmLaczIb::CloseQuery()
{
    if (!IBQuery.Active())
        return;
    dbWorker_.post(
        this, [closing = IBQuery.beginClose()]() mutable { closing.run(); },
        [](std::future<void> closed) { Bibl::guarded([&] { closed.get(); }); });
}

void TfrmLaczIb::StartStatementWait(const QString& what)
{
    cancelAsked_ = false;
    StartWait(what, [this] { InterruptStatement(); });
    statementWait_ = true;
}

bool TfrmLaczIb::EndStatementWait()
{
    cancelLimit_.stop();
    EndWait();
    return std::exchange(cancelAsked_, false);
}

void TfrmLaczIb::InterruptStatement()
{
    if (cancelAsked_)
        return;
    cancelAsked_ = true;
    bool asked = false;
    try {
        asked = baza.cancelOperation();
    } catch (...) {
        // The request did not even leave: nothing will stop the statement.
        GiveUpStatement();
        throw;
    }
    if (!asked) {
        GiveUpStatement();
        throw Bibl::Error(QStringLiteral("Biblioteka klienta Firebird nie potrafi przerwać polecenia. "
                                         "Połączenie uznano za zerwane; połącz się ponownie."));
    }
    if (wait_)
        wait_->setText(QStringLiteral("Przerywanie polecenia…"));
    cancelLimit_.start(kCancelConfirmMs);
}

void TfrmLaczIb::GiveUpStatement()
{
    cancelLimit_.stop();
    cancelAsked_ = false;
    AbandonConnection();
}

void TfrmLaczIb::StatementNotConfirmed()
{
    GiveUpStatement();
    throw Bibl::Error(QStringLiteral("Serwer nie potwierdził przerwania polecenia w ciągu %1 s. "
                                     "Połączenie uznano za zerwane; połącz się ponownie.")
                          .arg(kCancelConfirmMs / 1000));
}
