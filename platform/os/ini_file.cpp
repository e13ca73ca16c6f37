#include "os/ini_file.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/thread_annotations.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <array>
#include <optional>

namespace os {

namespace {

// One line of the file as stored: its bytes and its own line ending, so that lines the write
// does not touch go back byte for byte ("" only on an unterminated last line).
struct Line {
    QByteArray text;
    QByteArray eol;
};

// Lines [first, end) form the body of a section whose header is line first - 1.
struct Section {
    qsizetype first;
    qsizetype end;
};

QList<Line> splitLines(const QByteArray& content) {
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        if (newline < 0) {
            lines.append({content.mid(start), {}});
            break;
        }
        const bool crlf = newline > start && content.at(newline - 1) == '\r';
        const qsizetype textEnd = crlf ? newline - 1 : newline;
        lines.append({content.mid(start, textEnd - start), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
    return lines;
}

QByteArray joinLines(const QList<Line>& lines) {
    QByteArray content;
    for (const Line& line : lines)
        content += line.text + line.eol;
    return content;
}

// The file's line-ending style: that of its first line; a new file uses the Linux one.
QByteArray lineEnding(const QList<Line>& lines) {
    return lines.isEmpty() || lines.first().eol.isEmpty() ? QByteArray("\n") : lines.first().eol;
}

// Blanks are spaces and tabs; other white space belongs to the text.
template <typename Text> Text trimBlanks(const Text& text) {
    const auto isBlank = [](auto c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString decoded(const QByteArray& line) {
    QString text = QString::fromUtf8(line);
    if (text.startsWith(QChar(0xFEFF))) // a byte-order mark before the first line
        text.remove(0, 1);
    return trimBlanks(text);
}

std::optional<QString> sectionName(const QByteArray& line) {
    const QString text = decoded(line);
    if (!text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    return trimBlanks(text.mid(1, close < 0 ? -1 : close - 1));
}

bool hasKey(const QByteArray& line, const QString& key) {
    const QString text = decoded(line);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    return equals >= 0 && trimBlanks(text.left(equals)).compare(key, Qt::CaseInsensitive) == 0;
}

// The first section of that name, matched without regard to case.
std::optional<Section> findSection(const QList<Line>& lines, const QString& section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines.at(i).text);
        if (!name || name->compare(section, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionName(lines.at(end).text))
            ++end;
        return Section{i + 1, end};
    }
    return std::nullopt;
}

std::optional<qsizetype> findKey(const QList<Line>& lines, Section section, const QString& key) {
    for (qsizetype i = section.first; i < section.end; ++i) {
        if (hasKey(lines.at(i).text, key))
            return i;
    }
    return std::nullopt;
}

QString unquoted(const QString& value) {
    const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''));
    return quoted ? value.mid(1, value.size() - 2) : value;
}

// Cut to the longest allowed length without splitting a surrogate pair.
QString limited(const QString& value) {
    if (value.size() <= IniFile::kMaxValueLength)
        return value;
    qsizetype length = IniFile::kMaxValueLength;
    if (value.at(length - 1).isHighSurrogate())
        --length;
    return value.left(length);
}

QString valueOf(const QByteArray& line) {
    const QString text = decoded(line);
    return limited(unquoted(trimBlanks(text.mid(text.indexOf(QLatin1Char('=')) + 1))));
}

// A line break in any part would start another line and so could plant a key of its own.
bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The file's lines after setting the key, keeping every other line as it was.
QList<Line> withValue(QList<Line> lines, const QString& section, const QString& key,
                      const QString& value) {
    const QByteArray eol = lineEnding(lines);
    const auto ensureTerminated = [&](qsizetype index) {
        if (lines[index].eol.isEmpty())
            lines[index].eol = eol;
    };
    const auto found = findSection(lines, section);
    if (!found) {
        if (!lines.isEmpty())
            ensureTerminated(lines.size() - 1);
        lines.append({'[' + section.toUtf8() + ']', eol});
        lines.append({key.toUtf8() + '=' + value.toUtf8(), eol});
        return lines;
    }
    if (const auto index = findKey(lines, *found, key)) {
        Line& line = lines[*index];
        // The key keeps the spelling it has in the file.
        line.text = trimBlanks(line.text.left(line.text.indexOf('='))) + '=' + value.toUtf8();
        return lines;
    }
    qsizetype last = found->first - 1; // the header when the section has no other lines
    for (qsizetype i = found->first; i < found->end; ++i) {
        if (!decoded(lines.at(i).text).isEmpty())
            last = i;
    }
    ensureTerminated(last);
    lines.insert(last + 1, {key.toUtf8() + '=' + value.toUtf8(), eol});
    return lines;
}

// Writers of one file within this process take turns; a few stripes keep the table small.
Mutex& writeLockFor(const QString& path) {
    static std::array<Mutex, 31> stripes;
    return stripes[qHash(path) % stripes.size()];
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path)) {}

QString IniFile::read(const QString& section, const QString& key) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<Line> lines = splitLines(file.readAll());
    const auto found = findSection(lines, section);
    if (!found)
        return {};
    const auto index = findKey(lines, *found, key);
    return index ? valueOf(lines.at(*index).text) : QString();
}

void IniFile::write(const QString& section, const QString& key, const QString& value) const {
    const QString fullPath = QFileInfo(path_).absoluteFilePath();
    const Error refused(QStringLiteral("Unable to write to ") + fullPath);
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        throw refused;

    const MutexLocker lock(writeLockFor(fullPath));
    QByteArray content;
    QFile file(fullPath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw refused;
        content = file.readAll();
        file.close();
    }
    try {
        writeFileAtomically(fullPath,
                            joinLines(withValue(splitLines(content), section, key, value)),
                            FileAccess::OwnerOnly);
    } catch (const Error& reason) {
        qWarning("%s: %s", qUtf8Printable(refused.message()), qUtf8Printable(reason.message()));
        throw refused;
    }
}

} // namespace os
