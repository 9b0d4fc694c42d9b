#include "core/db/IBQuery.h"

#include "core/db/StatementText.h"

#include <utility>

namespace db {

TIBQuery::TIBQuery(TIBDatabase* database, TIBTransaction* transaction)
    : database_(database), transaction_(transaction)
{
}

TIBQuery::~TIBQuery() = default;

// --------------------------------------------------------------------- open

void TIBQuery::Open()
{
    if (active_)
        return;
    Opening opening = beginOpen();
    opening.run();
    finishOpen(std::move(opening));
}

TIBQuery::Opening TIBQuery::beginOpen()
{
    if (active_)
        throw Bibl::Error(QStringLiteral("Zapytanie jest już otwarte."));
    database_->checkActive();
    if (SQL.trimmed().isEmpty())
        throw Bibl::Error(QStringLiteral("Brak polecenia SQL do wykonania."));
    if (!codec_ || codec_->charsetName() != database_->characterSet().trimmed().toUpper())
        codec_ = connectionCodec(database_->characterSet());

    Opening opening;
    // Checked before anything goes to the server.
    opening.text_ = statementText(*codec_, SQL);
    opening.codec_ = codec_;
    opening.database_ = *database_->handle();
    opening.attachment_ = database_->attachment();
    opening.dialect_ = database_->sqlDialect();
    if (transaction_->inTransaction() && database_->anyDataSetOpen(this)) {
        opening.shared_ = *transaction_->handle();
        opening.sharedObjects_ = transaction_->transaction();
    } else {
        opening.own_ = transaction_->takeTransaction();
    }
    return opening;
}

void TIBQuery::Opening::run()
{
    if (!shared_ && !own_)
        own_ = Transaction::start(database_, attachment_);
    try {
        auto cursor = std::make_shared<Cursor>(database_, shared_ ? shared_ : own_.handle.get(), dialect_, attachment_,
                                               shared_ ? sharedObjects_ : own_.transaction);
        cursor->prepare(text_, *codec_);
        cursor->execute();
        RowStore rows(cursor->fields());
        rows.add(cursor->fetch(kFirstRows));
        cursor_ = std::move(cursor);
        rows_ = std::move(rows);
    } catch (...) {
        // A statement that fails ends its own transaction, so that the next
        // run does not go on in its snapshot. Rolled back: the server has
        // already undone the failed statement's changes, and the error that
        // counts is the statement's.
        own_ = {};
        throw;
    }
}

void TIBQuery::finishOpen(Opening&& opening)
{
    if (link_)
        link_->dataSetChanging();
    cursor_ = std::move(opening.cursor_);
    rows_ = std::move(opening.rows_);
    if (opening.own_)
        transaction_->adopt(std::move(opening.own_));
    eof_ = cursor_->eof();
    connectionLost_ = false;
    active_ = true;
    if (link_)
        link_->dataSetChanged();
}

// -------------------------------------------------------------------- fetch

TIBQuery::Fetching TIBQuery::beginFetch()
{
    if (eof())
        throw Bibl::Error(QStringLiteral("Nie ma więcej wierszy do odczytania."));
    Fetching fetching;
    fetching.cursor_ = cursor_;
    return fetching;
}

void TIBQuery::Fetching::run()
{
    chunk_ = cursor_->fetch(BufferChunks);
    eof_ = cursor_->eof();
}

int TIBQuery::finishFetch(Fetching&& fetching)
{
    const qsizetype before = rows_.rowCount();
    rows_.add(std::move(fetching.chunk_));
    eof_ = fetching.eof_;
    if (link_ && rows_.rowCount() != before)
        link_->dataSetGrew();
    return static_cast<int>(rows_.rowCount() - before);
}

void TIBQuery::fetchFailed(std::exception_ptr error)
{
    eof_ = true;
    try {
        std::rethrow_exception(error);
    } catch (const FbError& e) {
        if (e.connectionLost())
            connectionLost_ = true;
        throw;
    }
}

// -------------------------------------------------------------------- close

void TIBQuery::Close()
{
    if (!active_)
        return;
    beginClose().run();
}

TIBQuery::Closing TIBQuery::beginClose()
{
    Closing closing;
    if (!active_)
        return closing;
    if (link_)
        link_->dataSetChanging();
    closing.cursor_ = std::move(cursor_);
    closing.lost_ = std::exchange(connectionLost_, false);
    active_ = false;
    eof_ = true;
    rows_ = RowStore();
    // A full commit, not a retaining one: a retained context keeps its
    // snapshot, so the next statement would not see what others committed
    // since, and it holds the server's oldest active transaction back (no
    // garbage collection) for as long as the connection stays open.
    if (!closing.lost_ && !database_->anyDataSetOpen(this))
        closing.commit_ = transaction_->takeTransaction();
    if (link_)
        link_->dataSetChanged();
    return closing;
}

void TIBQuery::Closing::run()
{
    if (!cursor_)
        return;
    if (lost_) {
        cursor_->discard();
        return;
    }
    cursor_->free();
    commit_.commit();
}

// ------------------------------------------------------------------- values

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
