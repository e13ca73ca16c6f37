#include "webservice/version_document.h"

#include "os/error.h"

namespace webservice {

namespace {

constexpr qsizetype kFieldLength = 6;

// The field that starts at position (counted from 1).
QString field(const QString& document, qsizetype position) {
    // mid counts from 0, so position 8 reads indexes 7 to 12; a start past the end gives an empty
    // string.
    return document.mid(position - 1, kFieldLength);
}

bool canBeVersion(const QString& text) {
    for (const QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return text.size() <= kFieldLength;
}

void checkVersion(const QString& version, const QString& which) {
    if (!canBeVersion(version))
        throw os::Error(QStringLiteral("The version document's %1 version cannot be a version: %2")
                            .arg(which, QString::fromLatin1(version.toUtf8().toPercentEncoding())));
}

QString serverVersionOf(const QString& document) {
    return field(document, 1);
}

std::optional<QString> clientVersionOf(const QString& document, const QString& packageCode) {
    if (packageCode == u"c")
        return field(document, 8);
    if (packageCode == u"d")
        return field(document, 15);
    if (packageCode == u"a")
        return field(document, 22);
    return std::nullopt;
}

} // namespace

VersionFields versionFieldsOf(const QString& document, const QString& packageCode) {
    VersionFields fields{serverVersionOf(document), clientVersionOf(document, packageCode)};
    checkVersion(fields.server, QStringLiteral("server"));
    if (fields.client)
        checkVersion(*fields.client, QStringLiteral("client"));
    return fields;
}

} // namespace webservice
