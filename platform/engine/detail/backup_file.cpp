#include "engine/detail/backup_file.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace engine {
namespace {

const QByteArray kMagic = QByteArrayLiteral("VEVUVEVOD-BACKUP");
constexpr int kFormat = 1;
const QString kEmbeddedImage = QStringLiteral("sqlite");
const QString kPostgresDump = QStringLiteral("pg_dump");

QString imageName(BackupImage image) {
    return image == BackupImage::PostgresDump ? kPostgresDump : kEmbeddedImage;
}

std::optional<BackupImage> imageNamed(const QString& name) {
    if (name.isEmpty() || name == kEmbeddedImage)
        return BackupImage::Embedded;
    if (name == kPostgresDump)
        return BackupImage::PostgresDump;
    return std::nullopt;
}

} // namespace

QByteArray encodeBackupHeader(const BackupHeader& header) {
    const QJsonObject object{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("image"), imageName(header.image)},
        {QStringLiteral("database"), header.database},
        {QStringLiteral("collation"), header.collation},
        {QStringLiteral("created"), header.created.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("imageSize"), QString::number(header.imageSize)},
        {QStringLiteral("imageSha256"), QString::fromLatin1(header.imageSha256.toHex())},
    };
    QByteArray block = kMagic + QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Database names are short; a block that would not hold the header is a programming error.
    Q_ASSERT(block.size() < kBackupHeaderSize);
    block.resize(kBackupHeaderSize, '\0');
    return block;
}

std::optional<BackupHeader> decodeBackupHeader(const QByteArray& block) {
    if (block.size() != kBackupHeaderSize || !block.startsWith(kMagic))
        return std::nullopt;
    const QByteArray json = block.mid(kMagic.size(), block.indexOf('\0') - kMagic.size());
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    BackupHeader h;
    bool sizeOk = false;
    h.database = object.value(QStringLiteral("database")).toString();
    h.collation = object.value(QStringLiteral("collation")).toString();
    h.created = QDateTime::fromString(object.value(QStringLiteral("created")).toString(),
                                      Qt::ISODateWithMs);
    h.imageSize = object.value(QStringLiteral("imageSize")).toString().toLongLong(&sizeOk);
    h.imageSha256 =
        QByteArray::fromHex(object.value(QStringLiteral("imageSha256")).toString().toLatin1());
    const std::optional<BackupImage> image =
        imageNamed(object.value(QStringLiteral("image")).toString());
    if (!image)
        return std::nullopt;
    h.image = *image;
    if (object.value(QStringLiteral("format")).toInt() != kFormat || h.database.isEmpty() ||
        !sizeOk || h.imageSize <= 0 || h.imageSha256.size() != 32)
        return std::nullopt;
    return h;
}

} // namespace engine
