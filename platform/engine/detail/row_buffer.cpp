#include "engine/detail/row_buffer.h"

namespace engine {

void RowBuffer::clear(int columns) {
    columns_ = columns;
    rows_ = 0;
    cells_.clear();
    bytes_.clear();
}

ValueView RowBuffer::value(qsizetype row, int column) const {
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

} // namespace engine
