/*
 * Parses a connection string into an ordered list of items, answers lookups by name and writes the
 * list back as text. Duplicate names are kept, and lookups take the first of them. Quoting on
 * output mirrors the parser's rules, so a value that was written comes back unchanged when parsed.
 */
#include "engine/connection_string.h"

#include <algorithm>

namespace engine {
namespace {

// Reads a quoted value starting at text[pos] (the quote); pos ends after the closing quote.
QString readQuoted(const QString& text, qsizetype& pos) {
    // text[pos] must be a quote on entry. Without a closing quote, the value runs to the end of
    // the text.
    const QChar quote = text[pos++];
    QString value;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c != quote) {
            value += c;
        } else if (pos < text.size() && text[pos] == quote) {
            // Two quotes in a row stand for one and do not end the value: 'it''s' reads as it's.
            value += quote;
            ++pos;
        } else {
            break;
        }
    }
    return value;
}

bool needsQuotes(const QString& value) {
    if (value.isEmpty())
        return false;
    // These are the values the parser would alter if left bare: a semicolon ends the value, outer
    // blanks are trimmed and a leading quote opens a quoted value. A quote further in, as in a"b,
    // needs no quoting.
    return value.contains(u';') || value.front().isSpace() || value.back().isSpace() ||
           value.front() == u'"' || value.front() == u'\'';
}

QString quoted(const QString& value) {
    if (!value.contains(u'"'))
        return u'"' + value + u'"';
    if (!value.contains(u'\''))
        return u'\'' + value + u'\'';
    // With both kinds of quote inside, doubling is the only way left: a"b'c becomes "a""b'c".
    QString doubled = value;
    doubled.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + doubled + u'"';
}

} // namespace

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString result;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf(u'=', pos);
        const qsizetype semi = text.indexOf(u';', pos);
        // In "Trusted;Server=x" the semicolon at 7 comes before the "=" at 14, so parsing resumes
        // at 8; otherwise the name would read "Trusted;Server".
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // An item without "=" carries no value; skip it.
            pos = semi < 0 ? text.size() : semi + 1;
            continue;
        }
        const QString name = text.mid(pos, eq - pos).trimmed();
        pos = eq + 1;
        // Blanks are skipped first so that a quote after them is still seen as the start of a
        // quoted value.
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
        QString value;
        if (pos < text.size() && (text[pos] == u'"' || text[pos] == u'\'')) {
            value = readQuoted(text, pos);
            // Anything between the closing quote and the next semicolon is dropped.
            const qsizetype end = text.indexOf(u';', pos);
            pos = end < 0 ? text.size() : end + 1;
        } else {
            const qsizetype end = text.indexOf(u';', pos);
            value = text.mid(pos, (end < 0 ? text.size() : end) - pos).trimmed();
            pos = end < 0 ? text.size() : end + 1;
        }
        if (!name.isEmpty())
            result.items_.append({name, value});
    }
    return result;
}

qsizetype ConnectionString::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool ConnectionString::contains(const QString& name) const {
    return indexOf(name) >= 0;
}

QString ConnectionString::value(const QString& name) const {
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : items_[i].second;
}

void ConnectionString::set(const QString& name, const QString& value) {
    const qsizetype i = indexOf(name);
    if (i < 0)
        items_.append({name, value});
    else
        items_[i].second = value;
}

void ConnectionString::remove(const QString& name) {
    // Removes all items of that name; taking out only the first would let a later duplicate become
    // the value.
    items_.removeIf(
        [&](const Item& item) { return item.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The order of names decides, not the order in the string: "Server=a;Data Source=b" gives b as the
// data source. An item that is present but empty still wins over later names.
QString ConnectionString::firstOf(const QStringList& names) const {
    for (const QString& name : names) {
        if (contains(name))
            return value(name);
    }
    return {};
}

QString ConnectionString::dataSource() const {
    return firstOf({QStringLiteral("Data Source"), QStringLiteral("Server"),
                    QStringLiteral("Address"), QStringLiteral("Network Address")});
}

QString ConnectionString::login() const {
    return firstOf({QStringLiteral("User ID"), QStringLiteral("UID")});
}

QString ConnectionString::password() const {
    return firstOf(passwordNames());
}

QString ConnectionString::catalog() const {
    return firstOf({QStringLiteral("Initial Catalog"), QStringLiteral("Database")});
}

const QStringList& ConnectionString::passwordNames() {
    static const QStringList names{QStringLiteral("Password"), QStringLiteral("PWD")};
    return names;
}

namespace {

bool namesPassword(const QString& name) {
    return ConnectionString::passwordNames().contains(name, Qt::CaseInsensitive);
}

} // namespace

bool ConnectionString::hasPassword() const {
    // Looks at all items, not just the one password() would return, so a password in a duplicate
    // or under the second name counts too.
    return std::any_of(items_.cbegin(), items_.cend(), [](const Item& item) {
        return namesPassword(item.first) && !item.second.isEmpty();
    });
}

void ConnectionString::replacePasswords(
    const std::function<QString(const QString& value)>& replace) {
    for (Item& item : items_) {
        if (namesPassword(item.first))
            item.second = replace(item.second);
    }
}

QString ConnectionString::toString() const {
    QStringList parts;
    parts.reserve(items_.size());
    // A value a;b under the name PWD is written as PWD="a;b". Names are written as they stand.
    for (const auto& [name, value] : items_)
        parts << name + u'=' + (needsQuotes(value) ? quoted(value) : value);
    return parts.join(u';');
}

} // namespace engine
