#include "status_json.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray statusJson(const QStringList& lines) {
    QJsonObject status;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u": "_qs);
        if (colon <= 0)
            continue;
        QString key = line.left(colon).toLower();
        key.replace(u' ', u'_');
        status.insert(key, line.mid(colon + 2));
    }
    return QJsonDocument(status).toJson(QJsonDocument::Indented);
}
