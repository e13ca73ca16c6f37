// The engine's backup file: a header block that names the database and describes the image, then
// the database image itself. Any thread.
//
// Header block, kBackupHeaderSize bytes: the 16 bytes "VEVUVEVOD-BACKUP", then a UTF-8 JSON object
// (format, image, database, collation, created, imageSize, imageSha256), then NUL bytes to the end
// of the block. The image follows the block and is imageSize bytes long. "image" names what the
// image is: "sqlite", the embedded engine's database file, or "pg_dump", a PostgreSQL dump in
// its custom format; a header without it comes from the embedded engine.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace engine {

constexpr qint64 kBackupHeaderSize = 4096;

// What the image after the header block is.
enum class BackupImage { Embedded, PostgresDump };

struct BackupHeader {
    BackupImage image = BackupImage::Embedded;
    QString database;
    QString collation;
    QDateTime created; // UTC
    qint64 imageSize = 0;
    QByteArray imageSha256;
};

// The header block, exactly kBackupHeaderSize bytes.
QByteArray encodeBackupHeader(const BackupHeader& header);
// The header of a block read from the start of a file; nullopt when it is not a backup header.
std::optional<BackupHeader> decodeBackupHeader(const QByteArray& block);

} // namespace engine
