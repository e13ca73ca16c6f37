// The file layer through which SQLite reads and writes the database image inside a backup file:
// the image starts after the file's header block, and the layer shifts every offset by its size.
// Any thread.
#pragma once

namespace engine::sqlite {

// The size of the header block that precedes the image.
constexpr long long kImageOffset = 4096;

// The name of the layer, registered on first use.
const char* imageVfsName();

} // namespace engine::sqlite
