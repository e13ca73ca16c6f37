/*
 * Parses key and value lines into an ordered list of pairs and turns that list back into bytes.
 * Loading puts each accepted line through set, so text from disk and values from callers follow
 * the same rules, and keys match without regard to case. Nothing here writes to disk: callers
 * store the result of toBytes.
 */
#include "remote/class_file.h"

#include "os/error.h"

#include <QFile>

namespace remote {

ClassFile ClassFile::load(const QString& path) {
    ClassFile file;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return file;
    const QList<QByteArray> lines = input.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first '=' splits the line, so "Path=a=b" gives Path the value "a=b"; position 0
        // would be an empty key, and -1 means no '='.
        if (line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char(';')) || equals <= 0)
            continue;
        file.set(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return file;
}

QString ClassFile::value(const QString& key) const {
    for (const auto& [name, value] : entries_) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool ClassFile::contains(const QString& key) const {
    for (const auto& entry : entries_) {
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void ClassFile::set(const QString& key, const QString& value) {
    // A line break would start a line of its own, a value nobody wrote.
    const auto hasBreak = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    if (hasBreak(key) || hasBreak(value))
        throw os::Error(QStringLiteral("A line break in the class value %1").arg(key));
    // The first match keeps its place and spelling and takes the new value; later duplicates are
    // dropped. Loading A=1 and then a=2 leaves A=2.
    bool placed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->first.compare(key, Qt::CaseInsensitive) != 0) {
            ++it;
        } else if (!placed) {
            it->second = value;
            placed = true;
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
    if (!placed)
        entries_.append({key, value});
}

void ClassFile::remove(const QString& key) {
    entries_.removeIf(
        [&](const auto& entry) { return entry.first.compare(key, Qt::CaseInsensitive) == 0; });
}

// Comment lines and other sections were skipped by load, so rewriting a file drops them.
QByteArray ClassFile::toBytes() const {
    QByteArray bytes("[Class]\n");
    for (const auto& [key, value] : entries_)
        bytes += key.toUtf8() + '=' + value.toUtf8() + '\n';
    return bytes;
}

} // namespace remote
