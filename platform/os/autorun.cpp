/*
 * Reads, writes and removes the desktop entry that starts the program at logon. Two layers of
 * escaping meet here: quotedProgram applies the Exec quoting to a path, and setCommand puts the
 * string escapes of entry values on top. command undoes the second layer alone, so a quoted path
 * comes back still quoted. Nothing is cached: each call asks SystemRoot for the path and goes to
 * the file again.
 */
#include "os/autorun.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/posix_file.h"
#include "os/system_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace os::AutoRun {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");
const QString kExecKey = QStringLiteral("Exec");

// Uses lstat, so a symbolic link whose target is gone still counts as an entry: remove unlinks it,
// and command reports it as unreadable instead of missing.
bool entryExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The string escapes of a desktop entry value: the letter after "\" and the character it stands
// for. A blank is escaped only at the start, where readers would drop it after the "=".
struct Escape {
    char16_t letter;
    char16_t character;
};
constexpr Escape kEscapes[] = {
    {u'\\', u'\\'}, {u'n', u'\n'}, {u't', u'\t'}, {u'r', u'\r'}, {u's', u' '}};

const Escape* escapeOfCharacter(QChar c) {
    const auto found = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                    [c](const Escape& e) { return e.character == c.unicode(); });
    return found == std::end(kEscapes) ? nullptr : found;
}

const Escape* escapeOfLetter(QChar c) {
    const auto found = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                    [c](const Escape& e) { return e.letter == c.unicode(); });
    return found == std::end(kEscapes) ? nullptr : found;
}

// Turns " a b\c" into "\sa b\\c": the first blank is escaped, the inner one stays.
QString escapeValue(const QString& value) {
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const Escape* escape = escapeOfCharacter(c);
        if (escape && (c != QLatin1Char(' ') || i == 0))
            escaped += QLatin1Char('\\') + QChar(escape->letter);
        else
            escaped += c;
    }
    return escaped;
}

// Consumes a known pair in one step, so "\\n" gives a backslash and an "n", not a line break. An
// unknown pair such as "\x", or a lone backslash at the end, stays as it is.
QString unescapeValue(const QString& value) {
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const bool escaped = value.at(i) == QLatin1Char('\\') && i + 1 < value.size();
        const Escape* escape = escaped ? escapeOfLetter(value.at(i + 1)) : nullptr;
        if (escape) {
            plain += QChar(escape->character);
            ++i;
        } else {
            plain += value.at(i);
        }
    }
    return plain;
}

// The Exec= value of the [Desktop Entry] group, still escaped; empty when the key is missing.
QString rawExecValue(const QString& text) {
    bool inEntryGroup = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inEntryGroup = line.trimmed() == kGroup;
            continue;
        }
        // The first "=" ends the key, so the command may hold further ones.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntryGroup || equals < 0 || line.startsWith(QLatin1Char('#')))
            continue;
        // Compares the whole key, so TryExec= does not match. The first match in the group wins.
        if (line.left(equals).trimmed() == kExecKey)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace

bool openFolder() {
    const QString folder = QFileInfo(SystemRoot::autostartFile()).absolutePath();
    // mkpath also succeeds for an existing folder that is read-only, hence the second check. The
    // folder's permission is what counts, as the entry is replaced by a rename and removed by an
    // unlink.
    return QDir().mkpath(folder) && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

std::optional<QString> command() {
    const QString path = SystemRoot::autostartFile();
    if (!entryExists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return unescapeValue(rawExecValue(QString::fromUtf8(file.readAll())));
}

void setCommand(const QString& command) {
    // Builds the whole file anew, so other keys of an earlier entry are not kept.
    const QString entry = kGroup + QStringLiteral("\nType=Application\nName=vevuvevod\n") +
                          kExecKey + QLatin1Char('=') + escapeValue(command) + QLatin1Char('\n');
    writeFileAtomically(SystemRoot::autostartFile(), entry.toUtf8());
}

void remove() {
    const QString path = SystemRoot::autostartFile();
    if (entryExists(path) && ::unlink(QFile::encodeName(path).constData()) != 0)
        throw Error(QStringLiteral("Cannot remove %1: %2").arg(path, posix::errorText(errno)));
}

// Puts the escape in front of the reserved character: /opt/50%/a$b becomes "/opt/50%%/a\$b" in its
// quotes. setCommand later doubles that backslash in the file.
QString quotedProgram(const QString& programPath) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        else if (QStringLiteral("\"`$\\").contains(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace os::AutoRun
