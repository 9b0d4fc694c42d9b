// The page "Testuj": any SQL statement on the open connection.
#include "gui/window/laczib_u.h"

#include "gui/common/ErrorReporter.h"
#include "gui/common/Notice.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <algorithm>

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
}

void TfrmLaczIb::ZapytajBtnClick()
{
    if (!baza.Connected()) {
        Bibl::showNotice(this, QStringLiteral("Baza nie jest podłączna"));
        return;
    }
    Bibl::BusyCursor busy;
    IBQuery.Close();
    // The raw text: the plain-text form would turn no-break spaces inside
    // string literals into ordinary ones.
    QString text = queryMem->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    IBQuery.SQL = text;
    IBQuery.Open();
}
