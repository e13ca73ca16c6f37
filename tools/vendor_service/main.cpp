// vendor-service: a small vendor web service for trying the whole cycle of news, versions,
// client packages and signed server updates on one machine; the tests use it as their real server.
#include "folder_service.h"
#include "os/error.h"
#include "os/port_option.h"
#include "os/program_manners.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QTextStream>

namespace {

constexpr os::ProgramUsage kUsage{
    "vendor-service",
    R"(Usage: vendor-service --folder FOLDER [--port N] [--bind ADDRESS]
       vendor-service --moved-to URL [--port N] [--bind ADDRESS]
A small vendor web service. Answers every GET with the file at that path below FOLDER (404 when
there is none), byte for byte: quillanperson/webnews.php, quillanperson/versc.php and
quillanperson/www.php for the web refresh, quillanperson/download/<code>/client.exe and
quillanperson/download/s/server.exe (signed with sign-update) for the downloads. With --moved-to,
answers every request with a permanent redirect to the same path below URL instead.
Logs one line per request on standard error.
  --folder FOLDER       the folder to serve
  --moved-to URL        redirect everything to URL (scheme and host)
  --port N              TCP port, 1-65535, or 0 for any free port (default 8080)
  --bind ADDRESS        address to listen on (default 127.0.0.1)
Exit code: 1 failure, 2 command line refused; otherwise it runs until it is ended.
)"};

// Exactly one of folder and movedTo comes from the command line; the other stays empty. The
// address and port defaults hold unless --bind or --port replaces them.
struct Options {
    QString folder;
    QString movedTo;
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 8080;
};

// The address as a URL writes it: an IPv6 address in brackets.
QString urlHost(const QHostAddress& address) {
    const QString text = address.toString();
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + text + u']' : text;
}

// Throws os::CommandLineError.
Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption folder(QStringLiteral("folder"), {}, QStringLiteral("folder"));
    const QCommandLineOption movedTo(QStringLiteral("moved-to"), {}, QStringLiteral("url"));
    const QCommandLineOption port(QStringLiteral("port"), {}, QStringLiteral("port"));
    const QCommandLineOption bind(QStringLiteral("bind"), {}, QStringLiteral("address"));
    parser.addOptions({folder, movedTo, port, bind});
    if (!parser.parse(arguments))
        throw os::CommandLineError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty() || parser.isSet(folder) == parser.isSet(movedTo))
        throw os::CommandLineError(
            "give either --folder FOLDER or --moved-to URL, and no arguments");
    Options options{parser.value(folder), parser.value(movedTo)};
    if (parser.isSet(folder) && !QFileInfo(options.folder).isDir())
        throw os::CommandLineError("--folder takes an existing folder");
    if (parser.isSet(port))
        options.port = os::portOption(QStringLiteral("--port"), parser.value(port), 0);
    if (parser.isSet(bind) && !options.address.setAddress(parser.value(bind)))
        throw os::CommandLineError("--bind takes an IP address");
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    QCoreApplication application(argc, argv);
    try {
        // QCoreApplication::arguments needs the application object to exist, so parsing comes
        // after it.
        const Options options = parse(QCoreApplication::arguments());
        FolderService service(options.folder, options.movedTo);
        // With --port 0 the options still hold 0, so the message below must print the port that
        // listen returns.
        const quint16 port = service.listen(options.address, options.port);
        // The temporary stream flushes when it is destroyed at the end of this statement, so the
        // line is out before the event loop starts.
        QTextStream(stderr) << "vendor-service: listening on http://" << urlHost(options.address)
                            << ':' << port << '\n';
        // The service is a local of this block and so stays alive for as long as the event loop
        // runs.
        return QCoreApplication::exec();
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    } catch (const os::Error& error) {
        QTextStream(stderr) << "vendor-service: " << error.message() << '\n';
        return 1;
    }
}
