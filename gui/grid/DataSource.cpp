/*
 * Adapts a TIBQuery to Qt's table model. The dataset reports through its link when it is about to
 * change, when it has changed and when it has grown, and the model turns these into resets and row
 * insertions. The row and column counts are cached in rows_ and columns_, so the view sees only
 * rows it has been told of. Further rows are read by a fetcher supplied by the caller, and the
 * selected cells can be exported as tab-separated text.
 */
#include "gui/grid/DataSource.h"


#include <QBrush>
#include <QFont>
#include <QPalette>
#include <QGuiApplication>
#include <QSet>

#include <algorithm>
#include <limits>

namespace db {

namespace {

// The view holds int rows; a cursor beyond that stops there.
int viewRows(qsizetype records)
{
    // Clamps rather than wraps: a count of 3,000,000,000 becomes 2,147,483,647.
    return static_cast<int>(std::min<qsizetype>(records, std::numeric_limits<int>::max()));
}

} // namespace

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

TDataSource::~TDataSource()
{
    // Unlinks, so the dataset no longer calls back into this model once it is gone.
    if (dataSet_)
        dataSet_->setLink(nullptr);
}

void TDataSource::setDataSet(TIBQuery* dataSet)
{
    // dataSetChanged ends this reset and recounts the new dataset's rows and columns; a null
    // dataset gives an empty model.
    beginResetModel();
    if (dataSet_)
        dataSet_->setLink(nullptr);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->setLink(this);
    dataSetChanged();
}

void TDataSource::dataSetChanging()
{
    // The reset is left open until dataSetChanged ends it.
    beginResetModel();
}

void TDataSource::dataSetChanged()
{
    const bool active = dataSet_ && dataSet_->Active();
    // A missing or inactive dataset shows as an empty grid with no columns.
    rows_ = active ? viewRows(dataSet_->recordCount()) : 0;
    columns_ = active ? dataSet_->fieldCount() : 0;
    endResetModel();
}

int TDataSource::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant TDataSource::data(const QModelIndex& index, int role) const
{
    // Cells beyond the cached counts give nothing, even when the dataset has read rows the view
    // has not been told of.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const ValueRef value = dataSet_->value(index.row(), index.column());
        if (value.isNull())
            return nullText();
        bool more = false;
        // Only the head of the value is converted, up to kCellTextLimit units; more reports that
        // the value goes on.
        QString text = dataSet_->textHead(index.column(), value, kCellTextLimit, &more);
        if (more)
            text.append(QChar(0x2026));
        return text;
    }
    case kNullRole:
        return dataSet_->isNull(index.row(), index.column());
    case Qt::ForegroundRole:
        if (dataSet_->isNull(index.row(), index.column()))
            return QBrush(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
        return QVariant();
    case Qt::FontRole:
        if (dataSet_->isNull(index.row(), index.column())) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        if (dataSet_->field(index.column()).numeric)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_)
        return dataSet_->field(section).name;
    // The rows have a plain indicator column, no numbers: measuring numbers
    // for the header's width costs more than reading the first rows.
    if (orientation == Qt::Vertical)
        return QVariant();
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TDataSource::canFetchMore(const QModelIndex& parent) const
{
    // Stops at the int limit, because viewRows caps the count there and further rows could never
    // show.
    return !parent.isValid() && dataSet_ && dataSet_->Active() && !dataSet_->eof()
           && rows_ < std::numeric_limits<int>::max();
}

void TDataSource::fetchMore(const QModelIndex& parent)
{
    // The fetcher only starts a read; the rows arrive through dataSetGrew.
    if (canFetchMore(parent) && fetcher_)
        fetcher_();
}

void TDataSource::dataSetGrew()
{
    const int available = viewRows(dataSet_->recordCount());
    // Only growth is reported: with rows_ at 100 and 150 records read, rows 100 to 149 are
    // inserted.
    if (available > rows_) {
        beginInsertRows(QModelIndex(), rows_, available - 1);
        rows_ = available;
        endInsertRows();
    }
}

namespace {

QString tsvField(const QString& value)
{
    // Any other value passes unchanged; a value with one of these is wrapped in quotes with each
    // quote doubled, so a"b becomes "a""b".
    if (!value.contains(QLatin1Char('\t')) && !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))
        && !value.contains(QLatin1Char('"')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString TDataSource::selectionText(const QModelIndexList& selection) const
{
    std::vector<int> rows;
    std::vector<int> columns;
    // Which cells of the block are selected.
    QSet<qint64> selected;
    for (const QModelIndex& i : selection) {
        if (i.model() != this || !i.isValid())
            continue;
        rows.push_back(i.row());
        columns.push_back(i.column());
        // The row goes in the high 32 bits and the column in the low 32 bits; row 2, column 3
        // gives 0x200000003.
        selected.insert(qint64(i.row()) << 32 | i.column());
    }
    if (rows.empty())
        return QString();
    // Sorting and removing duplicates leaves the block's rows and columns in grid order, each
    // listed once.
    for (auto* v : {&rows, &columns}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }

    QStringList lines;
    QStringList titles;
    for (int c : columns)
        titles << tsvField(headerData(c, Qt::Horizontal).toString());
    lines << titles.join(QLatin1Char('\t'));
    for (int r : rows) {
        QStringList cells;
        for (int c : columns) {
            const ValueRef value = dataSet_->value(r, c);
            // An unselected or NULL cell becomes an empty field, so every line has the same number
            // of tabs.
            const bool take = selected.contains(qint64(r) << 32 | c) && !value.isNull();
            cells << (take ? tsvField(dataSet_->asText(c, value)) : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // The text ends with a line break after the last row.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace db
