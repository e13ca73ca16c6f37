/*
 * Wraps SQLite's unix layer so that a database embedded in a larger file looks like one that
 * starts at byte 0. imageVfsName registers a copy of that layer whose xOpen gives main database
 * files the kMethods table. Those methods forward to the unix layer's own file object, adding
 * kImageOffset to positions on the way in and taking it off the file size on the way out.
 */
#include "engine/sqlite/image_vfs.h"

#include <mutex>
#include <sqlite3.h>

namespace engine::sqlite {
namespace {

constexpr const char* kName = "vevuvevod-image";

sqlite3_vfs* unixVfs() {
    static sqlite3_vfs* const base = sqlite3_vfs_find("unix");
    return base;
}

// A main database file of the layer: the file of the standard layer follows this header.
struct ImageFile {
    sqlite3_file base;
};

// SQLite allocates szOsFile bytes for each file, so the unix layer's object lies in the same
// block, directly behind the ImageFile, and needs no freeing of its own.
sqlite3_file* inner(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<ImageFile*>(file) + 1);
}

int xClose(sqlite3_file* f) {
    return inner(f)->pMethods->xClose(inner(f));
}

int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xRead(inner(f), buffer, amount, offset + kImageOffset);
}

int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xWrite(inner(f), buffer, amount, offset + kImageOffset);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return inner(f)->pMethods->xTruncate(inner(f), size + kImageOffset);
}

int xSync(sqlite3_file* f, int flags) {
    return inner(f)->pMethods->xSync(inner(f), flags);
}

// A file of 12288 bytes is reported as 8192; one that holds no more than the header block counts
// as 0, an empty database.
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    const int rc = inner(f)->pMethods->xFileSize(inner(f), size);
    *size = *size > kImageOffset ? *size - kImageOffset : 0;
    return rc;
}

int xLock(sqlite3_file* f, int level) {
    return inner(f)->pMethods->xLock(inner(f), level);
}

int xUnlock(sqlite3_file* f, int level) {
    return inner(f)->pMethods->xUnlock(inner(f), level);
}

int xCheckReservedLock(sqlite3_file* f, int* out) {
    return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
}

int xFileControl(sqlite3_file* f, int op, void* arg) {
    // Memory mapping would bypass the shifted reads.
    if (op == SQLITE_FCNTL_MMAP_SIZE || op == SQLITE_FCNTL_SIZE_HINT)
        return SQLITE_NOTFOUND;
    return inner(f)->pMethods->xFileControl(inner(f), op, arg);
}

int xSectorSize(sqlite3_file* f) {
    return inner(f)->pMethods->xSectorSize(inner(f));
}

int xDeviceCharacteristics(sqlite3_file* f) {
    return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
}

// A null page with SQLITE_OK tells SQLite that nothing is mapped, so it falls back to xRead, which
// applies the shift.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}

int xUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    nullptr, // xShmMap: images are never opened in WAL mode
    nullptr, // xShmLock
    nullptr, // xShmBarrier
    nullptr, // xShmUnmap
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // Journals and temporary files are opened straight in SQLite's block: they get the unix
    // layer's methods and no shift.
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return unixVfs()->xOpen(unixVfs(), name, file, flags, outFlags);
    const int rc = unixVfs()->xOpen(unixVfs(), name, inner(file), flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so it must be null
    // then.
    file->pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
    return rc;
}

} // namespace

const char* imageVfsName() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Static because SQLite keeps the pointer after registration.
        static sqlite3_vfs vfs = *unixVfs();
        vfs.pNext = nullptr;
        vfs.zName = kName;
        vfs.szOsFile = static_cast<int>(sizeof(ImageFile)) + unixVfs()->szOsFile;
        vfs.xOpen = xOpen;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

} // namespace engine::sqlite
