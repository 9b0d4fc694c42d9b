#pragma once
// The rows of a result as the tool keeps them. A row is one run of bytes: a
// bitmap of its NULLs, then each value that is not NULL, a fixed-size type at
// its own size, text of varying length and a blob as a length (LEB128) and
// its bytes, so that a VARCHAR costs what it holds, not what it was declared
// to hold. Rows are read into a builder and handed over in chunks of memory
// of their exact size, each standing on its own.
#include "core/db/Field.h"

#include <ibase.h>

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace db {

// Rows of a chunk: the step in which a result's memory grows, and the rows
// read from the server at a time.
constexpr int kChunkRows = 1000;

// The bytes a value of the column takes in a row; -1 for a type that gives
// its own length (VARCHAR, BLOB).
inline int fixedSize(const Field& field)
{
    switch (field.sqlType) {
    case SQL_SHORT: return 2;
    case SQL_LONG: return 4;
    case SQL_INT64: return 8;
    case SQL_FLOAT: return 4;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return 8;
    case SQL_TYPE_DATE: return 4;
    case SQL_TYPE_TIME: return 4;
    case SQL_TIMESTAMP: return 8;
    case SQL_BOOLEAN: return 1;
    case SQL_TEXT: return field.sqlLen;
    case SQL_ARRAY:
    case SQL_NULL: return 0;
    default: return -1; // SQL_VARYING, SQL_BLOB
    }
}

// Rows read together, in memory of their own, numbered from firstRow() in
// their result.
class RowChunk {
public:
    qsizetype firstRow() const { return firstRow_; }
    int rows() const { return rows_; }
    const char* row(int i) const { return data_.get() + offsets_[static_cast<size_t>(i)]; }
    // The rows' bytes and their index.
    size_t bytesHeld() const { return size_ + static_cast<size_t>(rows_) * sizeof(uint32_t); }

private:
    friend class ChunkBuilder;
    std::unique_ptr<char[]> data_;
    std::unique_ptr<uint32_t[]> offsets_; // row starts within data_
    size_t size_ = 0;
    int rows_ = 0;
    qsizetype firstRow_ = 0;
};

// One chunk's rows as they arrive. While the chunk is not full its rows stay
// here, further rows are added to them and the chunk is handed over again,
// whole, to replace the part handed before.
class ChunkBuilder {
public:
    // The rows of a result of this many columns, from its first row.
    void start(int columns);
    qsizetype firstRow() const { return firstRow_; }
    int rows() const { return static_cast<int>(offsets_.size()); }
    bool full() const { return rows() >= kChunkRows; }
    // Leaves the rows of a full chunk behind: the next chunk begins after them.
    void next();

    // A row is begun, then given each value that is not NULL in column
    // order; a NULL only marks its column.
    void beginRow()
    {
        rowStart_ = data_.size();
        offsets_.push_back(static_cast<uint32_t>(rowStart_));
        data_.resize(rowStart_ + nullBytes_, '\0');
    }
    void addNull(int column)
    {
        data_[rowStart_ + static_cast<size_t>(column / 8)] |= static_cast<char>(1 << (column % 8));
    }
    // A value as the client gives it in its output area: a VARCHAR's
    // two-byte length and its bytes, any other type at its fixed size.
    void addValue(const Field& field, const char* sqldata)
    {
        if (field.sqlType == SQL_VARYING) {
            unsigned short n;
            std::memcpy(&n, sqldata, sizeof n);
            addBytes(sqldata + sizeof n, n);
            return;
        }
        data_.insert(data_.end(), sqldata, sqldata + fixedSize(field));
    }
    // A value of varying length read on its own (a blob's bytes).
    void addBytes(const char* bytes, size_t size)
    {
        putLength(size);
        data_.insert(data_.end(), bytes, bytes + size);
    }

    // The chunk's rows so far, in memory of their exact size.
    RowChunk chunk() const;
    // Gives the memory back once no further rows can come.
    void release();
    size_t bytesHeld() const { return data_.capacity() + offsets_.capacity() * sizeof(uint32_t); }

private:
    void putLength(size_t n)
    {
        do {
            auto byte = static_cast<unsigned char>(n & 0x7f);
            n >>= 7;
            if (n)
                byte |= 0x80;
            data_.push_back(static_cast<char>(byte));
        } while (n);
    }

    std::vector<char> data_;
    std::vector<uint32_t> offsets_;
    size_t rowStart_ = 0;
    size_t nullBytes_ = 0;
    qsizetype firstRow_ = 0;
};

// The rows of one result read so far, from the chunks handed over to it:
// finds a row, and a value in it.
class RowStore {
public:
    RowStore() = default;
    explicit RowStore(std::vector<Field> fields) : fields_(std::move(fields)) {}

    int fieldCount() const { return static_cast<int>(fields_.size()); }
    const Field& field(int column) const { return fields_[static_cast<size_t>(column)]; }
    qsizetype rowCount() const { return rows_; }

    // Takes over a chunk: the one after the last, or the last one again with
    // further rows, which replaces it. An empty chunk changes nothing.
    void add(RowChunk chunk);

    // Whether the value is NULL, from the row's bitmap alone.
    bool isNull(qsizetype row, int column) const
    {
        return (static_cast<unsigned char>(rowData(row)[column / 8]) >> (column % 8)) & 1;
    }
    ValueRef value(qsizetype row, int column) const;

    // The rows' bytes, their index and the list of chunks.
    size_t bytesHeld() const;

private:
    const char* rowData(qsizetype row) const
    {
        // Every chunk but the last is full.
        return chunks_[static_cast<size_t>(row / kChunkRows)].row(static_cast<int>(row % kChunkRows));
    }

    std::vector<Field> fields_;
    std::vector<RowChunk> chunks_;
    qsizetype rows_ = 0;
};

} // namespace db
