/*
 * Converts a service record between its file text and ServiceRecord. format() writes the keys that
 * parse() looks up through fields(), so the two have to change together. The start-mode words
 * likewise have one function for each direction.
 */
#include "os/service_record.h"

#include <QHash>

namespace os::service_record {
namespace {

QString startModeWord(StartMode mode) {
    switch (mode) {
    case StartMode::Auto:
        return QStringLiteral("auto");
    case StartMode::Disabled:
        return QStringLiteral("disabled");
    case StartMode::Manual:
        break;
    }
    return QStringLiteral("demand");
}

// The "Key=Value" lines of a record, by key in lower case, values trimmed.
QHash<QString, QString> fields(const QByteArray& text) {
    QHash<QString, QString> fields;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Skips "[Service]", blank lines and lines without a key. The first '=' divides, so
        // "DisplayName=a=b" keeps "a=b"; of two lines with the same key the later one counts.
        if (eq > 0)
            fields.insert(QString::fromUtf8(line.left(eq)).trimmed().toLower(),
                          QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return fields;
}

} // namespace

bool isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 256 || name == u"."_qs || name == u".."_qs)
        return false;
    for (const QChar c : name) {
        // Separators would let a name leave the registry folder, and a line break would split the
        // Name line of the record.
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            return false;
    }
    return true;
}

std::optional<StartMode> startModeFromWord(const QString& word) {
    const QString w = word.toLower();
    // The delay is not kept: format() writes such a service back as "auto".
    if (w == u"auto"_qs || w == u"delayed-auto"_qs)
        return StartMode::Auto;
    if (w == u"demand"_qs)
        return StartMode::Manual;
    if (w == u"disabled"_qs)
        return StartMode::Disabled;
    return std::nullopt;
}

std::optional<ServiceRecord> parse(const QByteArray& text, const QString& name) {
    const QHash<QString, QString> values = fields(text);
    ServiceRecord r;
    bool stateOk = false;
    r.name = values.value(QStringLiteral("name"), name);
    r.displayName = values.value(QStringLiteral("displayname"));
    r.startMode =
        startModeFromWord(values.value(QStringLiteral("startmode"))).value_or(StartMode::Manual);
    // The one field that a record must have. Its range is not checked, so State=9 is read as 9. A
    // missing generation becomes 0, and a missing or unknown start mode becomes Manual.
    r.state = values.value(QStringLiteral("state")).toInt(&stateOk);
    r.generation = values.value(QStringLiteral("generation")).toULongLong();
    if (!stateOk)
        return std::nullopt;
    return r;
}

QByteArray format(const ServiceRecord& r) {
    QString text = QStringLiteral("[Service]\n");
    text += u"Name="_qs + r.name + u'\n';
    text += u"DisplayName="_qs + r.displayName + u'\n';
    text += u"StartMode="_qs + startModeWord(r.startMode) + u'\n';
    text += u"State="_qs + QString::number(r.state) + u'\n';
    text += u"Generation="_qs + QString::number(r.generation) + u'\n';
    return text.toUtf8();
}

} // namespace os::service_record
