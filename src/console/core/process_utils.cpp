#include "console/core/process_utils.h"

#include "console/core/embedded_tools.h"
#include "os/autorun.h"
#include "os/error.h"
#include "os/posix_file.h"
#include "os/process_control.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Capital and small ASCII letters lie 32 apart: 'A' (65) becomes 'a' (97). Letters beyond ASCII
// pass unchanged, so the result does not depend on the locale.
QChar foldAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
}

bool equalIgnoringAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAsciiLetter(a.at(i)) != foldAsciiLetter(b.at(i)))
            return false;
    }
    return true;
}

// The file-name part of the image name or the whole image name equals the name.
bool imageMatches(const QString& imageName, const QString& name) {
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
    const QString fileNamePart = imageName.mid(imageName.lastIndexOf(QLatin1Char('/')) + 1);
    return equalIgnoringAsciiCase(fileNamePart, name) || equalIgnoringAsciiCase(imageName, name);
}

// The processes of that image name whose executable lies in programFolder.
QList<os::ProcessEntry> processesIn(const QString& name, const QString& programFolder) {
    // The canonical path has its links resolved and no closing "/", which makes it comparable with
    // path() below. For a folder that does not exist it is empty and no process matches.
    const QString folder = QFileInfo(programFolder).canonicalFilePath();
    QList<os::ProcessEntry> found;
    for (const os::ProcessEntry& process : os::runningProcesses()) {
        if (!process.executablePath.isEmpty() && imageMatches(process.imageName, name) &&
            QFileInfo(process.executablePath).path() == folder)
            found.append(process);
    }
    return found;
}

// lstat does not follow links, so even a link to a missing file counts as existing and keeps its
// name.
bool pathExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QByteArray toolBytes(const EmbeddedTool& tool) {
    QFile resource(tool.resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        throw os::Error(QStringLiteral("The program carries no tool %1").arg(tool.fileName));
    return resource.readAll();
}

// How a written program takes its name: only where no file of that name exists (a link, which
// never replaces a file that appeared meanwhile), or over the file there (a rename, which a
// program that runs the old file keeps until it ends).
enum class Placement { New, Replace };

// The file comes to exist complete or not at all: it is written under a temporary name and then
// put in place. False when the file cannot be written.
bool placeExecutable(const QString& path, const QByteArray& bytes, Placement placement) {
    try {
        os::posix::TempFile temp(path, 0700);
        temp.write(bytes);
        temp.setMode(0755);
        temp.sync();
        const QByteArray from = QFile::encodeName(temp.path());
        const QByteArray to = QFile::encodeName(path);
        if (placement == Placement::New)
            return ::link(from.constData(), to.constData()) == 0 || errno == EEXIST;
        if (::rename(from.constData(), to.constData()) != 0)
            return false;
        temp.release();
        return true;
    } catch (const os::Error&) {
        return false;
    }
}

bool holdsExactly(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}

// Writes the tool when it is missing, or when it differs from the carried one and no process
// runs it from the folder (another version left by an older server, or a damaged file).
void writeTool(const EmbeddedTool& tool, const QString& programFolder) {
    const QString path = programFolder + tool.fileName;
    const QByteArray bytes = toolBytes(tool);
    if (!pathExists(path)) {
        if (!placeExecutable(path, bytes, Placement::New))
            throw os::Error(QStringLiteral("Cannot create file ") + path);
        return;
    }
    if (holdsExactly(path, bytes) || IsProcessRunningIn(tool.fileName, programFolder))
        return;
    if (!placeExecutable(path, bytes, Placement::Replace))
        throw os::Error(QStringLiteral("Cannot create file ") + path);
}

} // namespace

bool IsProcessRunning(const QString& name) {
    const QList<os::ProcessEntry> processes = os::runningProcesses();
    return std::any_of(processes.cbegin(), processes.cend(), [&](const os::ProcessEntry& process) {
        return imageMatches(process.imageName, name);
    });
}

bool IsProcessRunningIn(const QString& name, const QString& folder) {
    return !processesIn(name, folder).isEmpty();
}

bool KillProcessByName(const QString& name, const QString& programFolder) {
    const QList<os::ProcessEntry> processes = processesIn(name, programFolder);
    for (const os::ProcessEntry& process : processes)
        os::endProcess(process.pid);
    return !processes.isEmpty();
}

void ReplaceAll(QString& text, const QString& pattern, const QString& replacement) {
    // An empty pattern would be found at the same position forever, so the loop below would not
    // end.
    if (pattern.isEmpty() || !text.contains(pattern))
        return;
    QString result;
    qsizetype from = 0;
    for (qsizetype found = text.indexOf(pattern); found >= 0; found = text.indexOf(pattern, from)) {
        // For "a'b" with ' doubled: found is 1, "a" and two quotes are appended, from becomes 2,
        // and the tail "b" follows after the loop.
        result += QStringView(text).mid(from, found - from);
        result += replacement;
        from = found + pattern.size();
    }
    result += QStringView(text).mid(from);
    text = result;
}

void StartSocketServer(const QString& programFolder) {
    if (SocketServerRuns(programFolder))
        return;
    os::startDetached(programFolder + kSocketServerName);
}

bool SocketServerRuns(const QString& programFolder) {
    return IsProcessRunningIn(kSocketServerName, programFolder);
}

bool EndSocketServer(const QString& programFolder) {
    const QList<os::ProcessEntry> processes = processesIn(kSocketServerName, programFolder);
    for (const os::ProcessEntry& process : processes)
        os::askProcessToEnd(process.pid);
    return !processes.isEmpty();
}

void ExtractEmbeddedTools(const QString& programFolder) {
    for (const EmbeddedTool& tool : embeddedTools())
        writeTool(tool, programFolder);
}

void RegisterAutoRun(const QString& programPath) {
    if (!os::AutoRun::openFolder())
        return;
    const QString command = os::AutoRun::quotedProgram(programPath);
    // An entry that is already exact is not written again.
    if (os::AutoRun::command() != command)
        os::AutoRun::setCommand(command);
}

void RemoveAutoRun() {
    if (!os::AutoRun::openFolder())
        return;
    try {
        os::AutoRun::remove();
    } catch (const os::Error&) {
        // The command reports nothing, whatever happened.
    }
}
