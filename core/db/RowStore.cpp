/*
 * Packs rows into one run of bytes each and finds values in them again. ChunkBuilder grows its
 * buffers row by row and copies them into RowChunks of exact size. RowStore keeps those chunks in
 * row order and swaps in a part-filled last chunk each time it is handed over again with more
 * rows. Reading a value walks the row from its NULL bitmap, using the same LEB128 lengths that
 * putLength writes.
 */
#include "core/db/RowStore.h"

#include "core/common/Errors.h"

namespace db {

namespace {

// Reads a LEB128 length, low seven bits first, and leaves p just past it. For example, the bytes
// 0xAC 0x02 give 44 | (2 << 7) = 300.
size_t getLength(const char*& p)
{
    size_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    return n;
}

} // namespace

void ChunkBuilder::start(int columns)
{
    release();
    // One bitmap bit per column, rounded up to whole bytes. For example, 10 columns give 17 / 8 =
    // 2 bytes.
    nullBytes_ = static_cast<size_t>(columns + 7) / 8;
    firstRow_ = 0;
}

void ChunkBuilder::next()
{
    // After a full chunk of 1000 rows starting at 0, the next chunk is numbered from 1000.
    firstRow_ += rows();
    data_.clear();
    offsets_.clear();
}

RowChunk ChunkBuilder::chunk() const
{
    // The index holds 32-bit offsets.
    if (data_.size() > UINT32_MAX)
        throw Bibl::Error(QStringLiteral("Wiersze wyniku są za duże, by je pokazać."));
    RowChunk c;
    c.firstRow_ = firstRow_;
    c.rows_ = rows();
    c.size_ = data_.size();
    c.data_.reset(new char[c.size_]);
    std::memcpy(c.data_.get(), data_.data(), c.size_);
    c.offsets_.reset(new uint32_t[offsets_.size()]);
    std::memcpy(c.offsets_.get(), offsets_.data(), offsets_.size() * sizeof(uint32_t));
    return c;
}

void ChunkBuilder::release()
{
    // Swapping with empty vectors gives the capacity back, which clear() would keep.
    std::vector<char>().swap(data_);
    std::vector<uint32_t>().swap(offsets_);
}

void RowStore::add(RowChunk chunk)
{
    if (chunk.rows() == 0)
        return;
    // An equal first row means the builder handed the same part-filled chunk over again, now with
    // more rows.
    if (!chunks_.empty() && chunk.firstRow() == chunks_.back().firstRow()) {
        chunks_.back() = std::move(chunk);
    } else {
        Q_ASSERT(chunk.firstRow() == rows_ && (chunks_.empty() || chunks_.back().rows() == kChunkRows));
        chunks_.push_back(std::move(chunk));
    }
    rows_ = chunks_.back().firstRow() + chunks_.back().rows();
}

ValueRef RowStore::value(qsizetype row, int column) const
{
    const char* const start = rowData(row);
    const auto isNullAt = [start](int i) { return (static_cast<unsigned char>(start[i / 8]) >> (i % 8)) & 1; };
    if (isNullAt(column))
        return {};
    // Values sit after the bitmap, and NULLs take no bytes, so every earlier non-NULL column is
    // stepped over: fixed types by their size, varying ones by their length and bytes.
    const char* p = start + (fields_.size() + 7) / 8;
    for (int i = 0; i < column; ++i) {
        if (isNullAt(i))
            continue;
        const int n = fixedSize(fields_[static_cast<size_t>(i)]);
        if (n >= 0) {
            p += n;
        } else {
            const size_t length = getLength(p);
            p += length;
        }
    }
    const int n = fixedSize(fields_[static_cast<size_t>(column)]);
    if (n >= 0)
        return {p, static_cast<size_t>(n)};
    const size_t length = getLength(p);
    return {p, length};
}

size_t RowStore::bytesHeld() const
{
    size_t total = chunks_.capacity() * sizeof(RowChunk);
    for (const RowChunk& c : chunks_)
        total += c.bytesHeld();
    return total;
}

} // namespace db
