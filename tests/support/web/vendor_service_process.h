// The vendor web service of the tests: the built vendor-service started as a child process on a
// free loopback port, serving a folder of its own (or moved to another address), and the requests
// it logged. Test thread.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace test_support {

class VendorServiceProcess {
public:
    // Serves a new empty folder (see file()); with movedTo, redirects every request there instead.
    // program is the built vendor-service. Check isValid() before relying on it.
    explicit VendorServiceProcess(const QString& program, const QString& movedTo = {});
    ~VendorServiceProcess();
    VendorServiceProcess(const VendorServiceProcess&) = delete;
    VendorServiceProcess& operator=(const VendorServiceProcess&) = delete;

    bool isValid() const { return process_ != nullptr; }
    // "http://127.0.0.1:PORT", as VendorBaseUrl names it.
    QString baseUrl() const { return baseUrl_; }

    // The path of a file below the served folder, e.g. "quillanperson/versc.php".
    QString file(const QString& path) const { return folder_.filePath(path); }
    // Writes a file for the service to serve, making its folders. False, the test failed, when it
    // cannot.
    [[nodiscard]] bool serve(const QString& path, const QByteArray& content) const;
    // The three documents of a web refresh.
    [[nodiscard]] bool serveDocuments(const QByteArray& news, const QByteArray& versions,
                                      const QByteArray& link) const;

    // The requests answered so far, each "GET /path STATUS".
    QStringList requests() const;
    // How many GETs of path (from the first "/") it has answered.
    qsizetype requestsFor(const QString& path) const;

private:
    QTemporaryDir folder_;
    QTemporaryDir logFolder_;
    std::unique_ptr<QProcess> process_;
    QString baseUrl_;
};

} // namespace test_support
