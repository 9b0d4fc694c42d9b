#pragma once
// The grid's view of an open query: rows appear as the view scrolls towards
// them (canFetchMore/fetchMore), values become text only when shown.
#include "core/db/IBQuery.h"

#include <QAbstractTableModel>
#include <QModelIndexList>

#include <functional>

namespace db {

class TDataSource : public QAbstractTableModel, public DataLink {
    Q_OBJECT
public:
    // True for a NULL value, which shows as nullText() in grey italics, so
    // that it differs from an empty text.
    static constexpr int kNullRole = Qt::UserRole + 1;
    static QString nullText() { return QStringLiteral("(NULL)"); }
    // A cell shows the first line of its value, at most this many UTF-16
    // units, and an ellipsis when the value goes on: laying out a whole
    // value of megabytes to draw one cut line would stall every repaint.
    // Copying takes the whole value.
    static constexpr int kCellTextLimit = 1000;

    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    void setDataSet(TIBQuery* dataSet);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // Asks the fetcher for further rows; they appear when the dataset has
    // them (dataSetGrew), at once or later. Without a fetcher, nothing is
    // read.
    void fetchMore(const QModelIndex& parent) override;
    // Begins reading the dataset's next rows (TIBQuery::beginFetch) wherever
    // its owner reads them; called from inside the view's own scrolling
    // code, so it must not wait for them nor change the model.
    void setFetcher(std::function<void()> fetcher) { fetcher_ = std::move(fetcher); }

    // The cells as tab-separated lines under a line of their column titles:
    // the rows and columns that hold a selected cell, in grid order; a
    // selected NULL and any unselected cell in that block are empty.
    // A value holding a tab, line break or double quote is quoted as
    // spreadsheets read it.
    QString selectionText(const QModelIndexList& selection) const;

private:
    void dataSetChanging() override;
    void dataSetChanged() override;
    void dataSetGrew() override;

    TIBQuery* dataSet_ = nullptr;
    std::function<void()> fetcher_;
    int rows_ = 0;
    int columns_ = 0;
};

} // namespace db
