#include "core/db/IBQuery.h"

#include "core/db/StatementText.h"

#include <QScopeGuard>

#include <utility>

namespace db {

TIBQuery::TIBQuery(TIBDatabase* database, TIBTransaction* transaction)
    : database_(database), transaction_(transaction)
{
}

TIBQuery::~TIBQuery() = default;

void TIBQuery::Open()
{
    if (active_)
        return;
    database_->checkActive();
    if (SQL.trimmed().isEmpty())
        throw Bibl::Error(QStringLiteral("Brak polecenia SQL do wykonania."));
    if (!codec_ || codec_->charsetName() != database_->characterSet().trimmed().toUpper())
        codec_ = connectionCodec(database_->characterSet());
    // Checked before anything goes to the server.
    const QByteArray text = statementText(*codec_, SQL);

    transaction_->startTransaction();
    // A statement that fails ends the transaction it ran in when no other
    // dataset uses it, so that the next run does not go on in its snapshot.
    // Rolled back: the server has already undone the failed statement's own
    // changes, and the error that counts is the statement's.
    bool opened = false;
    const auto endTransactionOnFailure = qScopeGuard([&] {
        if (!opened && !database_->anyDataSetOpen(this))
            transaction_->rollback();
    });
    auto cursor = std::make_unique<Cursor>(database_->handle(), transaction_->handle(), database_->sqlDialect(),
                                           database_->attachment(), transaction_->transaction());
    cursor->prepare(text, *codec_);
    cursor->execute();
    RowStore rows(cursor->fields());
    rows.add(cursor->fetch(kFirstRows));

    if (link_)
        link_->dataSetChanging();
    cursor_ = std::move(cursor);
    rows_ = std::move(rows);
    connectionLost_ = false;
    active_ = true;
    opened = true;
    if (link_)
        link_->dataSetChanged();
}

int TIBQuery::fetchNext()
{
    if (eof())
        return 0;
    const qsizetype before = rows_.rowCount();
    try {
        rows_.add(cursor_->fetch(BufferChunks));
    } catch (const FbError& e) {
        connectionLost_ = e.connectionLost();
        throw;
    }
    return static_cast<int>(rows_.rowCount() - before);
}

void TIBQuery::Close()
{
    if (!active_)
        return;
    if (link_)
        link_->dataSetChanging();
    const std::unique_ptr<Cursor> cursor = std::move(cursor_);
    const bool lost = std::exchange(connectionLost_, false);
    active_ = false;
    rows_ = RowStore();
    if (link_)
        link_->dataSetChanged();

    if (lost) {
        // Nothing is left on the server to free or commit; the client's
        // local handle goes, the transaction waits for the next connect or
        // disconnect, which forgets the lost attachment.
        cursor->discard();
        return;
    }
    cursor->free();
    transaction_->dataSetClosed(database_->anyDataSetOpen(this));
}

QString TIBQuery::asText(int column, ValueRef value) const
{
    return valueText_.text(field(column), value, *codec_);
}

QString TIBQuery::textHead(int column, ValueRef value, qsizetype maxLength, bool* more) const
{
    return valueText_.head(field(column), value, *codec_, maxLength, more);
}

size_t TIBQuery::bufferBytes() const
{
    return rows_.bytesHeld() + (cursor_ ? cursor_->bytesHeld() : 0);
}

} // namespace db
