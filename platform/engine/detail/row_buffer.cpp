#include "engine/detail/row_buffer.h"

namespace engine {

void RowBuffer::clear(int columns) {
    columns_ = columns;
    rows_ = 0;
    cells_.clear();
    bytes_.clear();
}

} // namespace engine
