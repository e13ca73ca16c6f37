// Rows read from a statement, kept compactly: one cell per value and one byte area for all texts
// and blobs. Each engine's cursor appends the values of a row in column order. Used by one thread.
#pragma once

#include "engine/field.h"

#include <bit>
#include <vector>

namespace engine {

class RowBuffer {
public:
    // Empties the buffer for rows of that many columns; the memory is kept for reuse.
    void clear(int columns);
    // Empties the buffer for more rows of the same columns.
    void clearRows() { clear(columns_); }
    int columnCount() const { return columns_; }

    // The values of one row, in column order; endRow() after the last.
    void appendNull() { append(ValueView::Kind::Null, 0, 0); }
    void appendInteger(qint64 value) { append(ValueView::Kind::Integer, value, 0); }
    void appendFloat(double value) {
        append(ValueView::Kind::Float, std::bit_cast<qint64>(value), 0);
    }
    // kind is Text (UTF-8) or Blob; neither engine holds a value of 4 GiB or more.
    void appendBytes(ValueView::Kind kind, const char* data, qsizetype size) {
        append(kind, static_cast<qint64>(bytes_.size()), size);
        bytes_.insert(bytes_.end(), data, data + size);
    }
    void endRow() { ++rows_; }

    qsizetype rowCount() const { return rows_; }
    // The bytes the rows take: their cells and their texts and blobs.
    qsizetype bytesUsed() const {
        return static_cast<qsizetype>(cells_.size() * sizeof(Cell) + bytes_.size());
    }
    // Inline: a scan reads every value of every row through it.
    ValueView value(qsizetype row, int column) const {
        const Cell& cell = cells_[static_cast<size_t>(row * columns_ + column)];
        ValueView v;
        v.kind = cell.kind;
        if (cell.kind == ValueView::Kind::Integer)
            v.integer = cell.number;
        else if (cell.kind == ValueView::Kind::Float)
            v.real = std::bit_cast<double>(cell.number);
        else if (cell.kind != ValueView::Kind::Null)
            v.bytes = QByteArrayView(bytes_.data() + cell.number, cell.size);
        return v;
    }

private:
    // 16 bytes a value: the integer, the bits of the real, or where its bytes begin in bytes_.
    struct Cell {
        qint64 number;
        quint32 size;
        ValueView::Kind kind;
    };
    void append(ValueView::Kind kind, qint64 number, qsizetype size) {
        cells_.push_back(Cell{number, static_cast<quint32>(size), kind});
    }

    int columns_ = 0;
    qsizetype rows_ = 0;
    std::vector<Cell> cells_;
    std::vector<char> bytes_;
};

} // namespace engine
