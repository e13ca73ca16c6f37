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
    void appendNull() { cells_.push_back(Cell{ValueView::Kind::Null, 0, 0, 0}); }
    void appendInteger(qint64 value) {
        cells_.push_back(Cell{ValueView::Kind::Integer, value, 0, 0});
    }
    void appendFloat(double value) {
        cells_.push_back(Cell{ValueView::Kind::Float, std::bit_cast<qint64>(value), 0, 0});
    }
    // kind is Text (UTF-8) or Blob.
    void appendBytes(ValueView::Kind kind, const char* data, qsizetype size) {
        cells_.push_back(Cell{kind, 0, static_cast<qsizetype>(bytes_.size()), size});
        bytes_.insert(bytes_.end(), data, data + size);
    }
    void endRow() { ++rows_; }

    qsizetype rowCount() const { return rows_; }
    ValueView value(qsizetype row, int column) const;

private:
    struct Cell {
        ValueView::Kind kind;
        qint64 number;    // the integer, or the bits of the real
        qsizetype offset; // of text and blob bytes in bytes_
        qsizetype size;
    };

    int columns_ = 0;
    qsizetype rows_ = 0;
    std::vector<Cell> cells_;
    std::vector<char> bytes_;
};

} // namespace engine
