/*
 * Runs the service as a child process and learns about it from its log alone: the constructor
 * finds the base address there, and the request methods read the whole log afresh at each call.
 * Content is handed over by writing files into the served folder.
 */
#include "vendor_service_process.h"

#include "child_processes.h"
#include "file_helpers.h"
#include "test_support.h"

#include <QRegularExpression>

namespace test_support {

namespace {

const QString kListening = QStringLiteral("vendor-service: listening on ");

} // namespace

VendorServiceProcess::VendorServiceProcess(const QString& program, const QString& movedTo) {
    if (!folder_.isValid() || !logFolder_.isValid()) {
        fail(QStringLiteral("Cannot make the vendor service's folders"));
        // Leaves process_ null, which is how isValid() reports a constructor that gave up.
        return;
    }
    const QStringList where = movedTo.isEmpty() ? QStringList{"--folder", folder_.path()}
                                                : QStringList{"--moved-to", movedTo};
    process_ = startLogged(program, where + QStringList{"--port", "0"},
                           logFolder_.filePath(QStringLiteral("log")), kListening);
    if (!process_)
        return;
    const QString log = fileText(logFolder_.filePath(QStringLiteral("log")));
    baseUrl_ = log.mid(log.indexOf(kListening) + kListening.size()).section(u'\n', 0, 0);
}

VendorServiceProcess::~VendorServiceProcess() {
    // The body runs before the members are destroyed, so the service is stopped before its folders
    // are removed.
    stop(process_);
}

bool VendorServiceProcess::serve(const QString& path, const QByteArray& content) const {
    return writeFile(file(path), content);
}

bool VendorServiceProcess::serveDocuments(const QByteArray& news, const QByteArray& versions,
                                          const QByteArray& link) const {
    return serve(QStringLiteral("quillanperson/webnews.php"), news) &&
           serve(QStringLiteral("quillanperson/versc.php"), versions) &&
           serve(QStringLiteral("quillanperson/www.php"), link);
}

QStringList VendorServiceProcess::requests() const {
    // MultilineOption lets ^ and $ match at every line of the log rather than only at its two
    // ends.
    static const QRegularExpression request(QStringLiteral("^GET .*$"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    auto matches = request.globalMatch(fileText(logFolder_.filePath(QStringLiteral("log"))));
    while (matches.hasNext())
        found.append(matches.next().captured());
    return found;
}

qsizetype VendorServiceProcess::requestsFor(const QString& path) const {
    const QStringList answered = requests();
    // Field 1 of "GET /a.php 200" is "/a.php". The comparison is exact, so a request with a query
    // string counts only if path includes it.
    return std::count_if(answered.cbegin(), answered.cend(),
                         [&](const QString& line) { return line.section(u' ', 1, 1) == path; });
}

} // namespace test_support
