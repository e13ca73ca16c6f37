// sign-update: the vendor's signing tool. Appends a signature to a server update file with the
// publisher's key and code-signing certificate, and verifies a signed file against a publisher
// certificate as the server does before it runs an update.
#include "os/atomic_file.h"
#include "os/error.h"
#include "os/program_manners.h"
#include "os/update_signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr os::ProgramUsage kUsage{
    "sign-update", R"(Usage: sign-update sign --key KEY --cert CERTIFICATE FILE SIGNED
       sign-update verify --cert PUBLISHER SIGNED
sign: writes SIGNED, the bytes of FILE followed by their CMS signature made with the private key
KEY and its code-signing certificate CERTIFICATE (both PEM). The vendor web service offers SIGNED
as quillanperson/download/s/server.exe.
verify: checks SIGNED as a server does before it runs an update: whole, unchanged, signed by a
certificate for code signing that is valid now and chains to PUBLISHER (PEM), the certificate that
installations trust as UpdatePublisherCert.
Exit code: 0 done (verify: the file verifies), 1 failure, 2 command line refused.
)"};

// Holds the whole file in memory. An empty file gives an empty array, while one that cannot be
// opened throws with its path and the reason.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw os::Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// A command line that parse() has accepted. For sign, files holds the input and then the output,
// and certificate is the signer's; for verify, files holds just the signed file, key is empty and
// certificate is the publisher's.
struct Command {
    QString name;
    QString key;
    QString certificate;
    QStringList files;
};

// Throws os::CommandLineError.
Command parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // The third argument names a value, which makes the option require one: a command line ending
    // in "--key" is refused by parse() below.
    const QCommandLineOption key(QStringLiteral("key"), {}, QStringLiteral("key"));
    const QCommandLineOption certificate(QStringLiteral("cert"), {}, QStringLiteral("cert"));
    parser.addOptions({key, certificate});
    // parse() reports a bad option by returning false, where process() would end the program
    // itself; this way the error reaches main and its exit code 2.
    if (!parser.parse(arguments))
        throw os::CommandLineError(parser.errorText().toStdString());
    QStringList positional = parser.positionalArguments();
    // Takes the command word off the list so that only file names remain: "sign --key k --cert c a
    // b" leaves a and b. takeFirst() must not be called on an empty list, hence the test.
    const QString name = positional.isEmpty() ? QString() : positional.takeFirst();
    const Command command{name, parser.value(key), parser.value(certificate), positional};
    if (name == u"sign" && parser.isSet(key) && parser.isSet(certificate) && positional.size() == 2)
        return command;
    // A key given with verify is refused instead of being ignored, and so is a wrong number of
    // files.
    if (name == u"verify" && !parser.isSet(key) && parser.isSet(certificate) &&
        positional.size() == 1)
        return command;
    throw os::CommandLineError("the command is sign --key KEY --cert CERTIFICATE FILE SIGNED, or "
                               "verify --cert PUBLISHER SIGNED");
}

void run(const Command& command) {
    if (command.name == u"sign") {
        // Reading and signing finish before the write starts, as they produce its argument; if
        // either throws, the output file is left as it was.
        os::writeFileAtomically(command.files[1], os::signUpdate(readFile(command.files[0]),
                                                                 command.key, command.certificate));
        return;
    }
    // The confirmation below is printed only if this call returns; an os::Error from it goes to
    // main, which reports it and returns 1.
    os::verifySignedUpdate(readFile(command.files[0]), command.certificate);
    QTextStream(stdout) << command.files[0] << ": verified\n";
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    // Has to exist before QCoreApplication::arguments() is called below.
    QCoreApplication application(argc, argv);
    try {
        run(parse(QCoreApplication::arguments()));
        return 0;
    } catch (const os::CommandLineError& error) {
        return os::refuseCommandLine(kUsage, error.what());
    } catch (const os::Error& error) {
        QTextStream(stderr) << "sign-update: " << error.message() << '\n';
        return 1;
    }
}
