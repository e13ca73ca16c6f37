#include "extract.h"

#include "entry_check.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace {

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

void report(const std::string& subject, const char* message) {
    std::fprintf(stderr, "rar: %s: %s\n", subject.c_str(), message ? message : "unknown error");
}

// Why the entry may not be written below the destination, or nullptr when it may.
const char* refusal(archive_entry* entry) {
    const std::string path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (!isInsidePath(path))
        return "refused: the path leads outside the destination folder";
    if (const char* hardlink = archive_entry_hardlink(entry); hardlink && !isInsidePath(hardlink))
        return "refused: the hard link's target is outside the destination folder";
    const char* symlink = archive_entry_symlink(entry);
    if (archive_entry_filetype(entry) == AE_IFLNK &&
        !isInsideLinkTarget(path, symlink ? symlink : ""))
        return "refused: the symbolic link points outside the destination folder";
    return nullptr;
}

Reader openArchive(const std::string& path) {
    Reader reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        report(path, archive_error_string(reader.get()));
        return nullptr;
    }
    return reader;
}

Writer openDisk() {
    Writer writer(archive_write_disk_new());
    // Permissions keep the read, write and run bits (less the umask), never set-id bits or owners.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    return writer;
}

// Copies the current entry's data; kFatal when the archive cannot be read on, kCreateError when
// the file cannot be written.
ExitCode copyData(archive* reader, archive* writer, const std::string& name) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF)
            return kSuccess;
        if (read < ARCHIVE_WARN) {
            report(name, archive_error_string(reader));
            return kFatal;
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            report(name, archive_error_string(writer));
            return kCreateError;
        }
    }
}

// Writes one entry. The result is kSuccess, kWarning (refused), kCreateError or kFatal.
ExitCode extractEntry(archive* reader, archive* writer, archive_entry* entry) {
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (const char* reason = refusal(entry)) {
        report(name, reason);
        return kWarning;
    }
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
        report(name, archive_error_string(writer));
        return kCreateError;
    }
    // Sizes are not always known in advance (streamed zip entries): read until the data ends.
    ExitCode result = copyData(reader, writer, name);
    if (result == kSuccess && archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        report(name, archive_error_string(writer));
        result = kCreateError;
    }
    return result;
}

bool enterDestination(const std::string& destination) {
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (error || ::chdir(destination.c_str()) != 0) {
        report(destination, error ? error.message().c_str() : "cannot enter the folder");
        return false;
    }
    return true;
}

} // namespace

ExitCode extractArchive(const std::string& archivePath, const std::string& destination) {
    const Reader reader = openArchive(archivePath);
    if (!reader)
        return kOpenError;
    // Entries are written relative to the destination, so that the checks of the disk writer
    // apply to the archive's own paths.
    if (!enterDestination(destination))
        return kCreateError;
    const Writer writer = openDisk();
    ExitCode status = kSuccess;
    archive_entry* entry = nullptr;
    for (;;) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN) {
            report(archivePath, archive_error_string(reader.get()));
            return kFatal;
        }
        const ExitCode result = extractEntry(reader.get(), writer.get(), entry);
        if (result == kFatal)
            return kFatal;
        status = std::max(status, result);
    }
    // Folder times and permissions are set last, once their content is in place.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        report(destination, archive_error_string(writer.get()));
        return kCreateError;
    }
    return status;
}
