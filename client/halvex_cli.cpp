// halvex-cli: the application server from the command line. Lists providers, prints a provider's
// rows as a table, applies one change, and calls any method by name or DISPID.
#include "appserver/Halvex_Server_TLB.h"
#include "halvex_client.h"
#include "os/port_option.h"
#include "os/program_manners.h"
#include "table_printer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

// One stream for the whole program, built on first use. It buffers, so the printing code ends its
// lines with Qt::endl, which also flushes; the error line that main writes to stderr therefore
// comes after the rows printed before it.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// "name=value" pairs into changes by field index; the value converted to the field's type.
QMap<int, QVariant> parseAssignments(const QList<remote::PacketField>& fields,
                                     const QStringList& pairs) {
    // Field names match without regard to case, and a field named twice on the command line keeps
    // its last value, since insert replaces.
    QMap<int, QVariant> changes;
    for (const QString& pair : pairs) {
        // Splits at the first "=", so "Note=a=b" sets Note to "a=b". Without "=" eq is -1 and for
        // "=x" it is 0; the loop's eq > 0 then keeps index at -1 and the pair is refused.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString name = pair.left(eq);
        qsizetype index = -1;
        for (qsizetype i = 0; i < fields.size() && eq > 0; ++i) {
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                index = i;
        }
        if (index < 0)
            throw os::Error(QStringLiteral("No field for \"%1\"").arg(pair));
        changes.insert(static_cast<int>(index),
                       halvex::fieldValue(fields[index], pair.mid(eq + 1)));
    }
    return changes;
}

// Reads the rows of sql, picks the one whose first column is key, and writes the changes.
int update(halvex::HalvexClient& client, const QStringList& args) {
    // Asks for all rows (-1) with reset set, so the search begins at the first row. The packet
    // also brings the field list, without which the assignments cannot be read.
    const remote::DataPacket packet = client.fetch(args[0], args[1], -1, true);
    for (const QVariantList& row : packet.rows) {
        // Compares as text: an integer key 7 matches the argument "7". The first match ends the
        // search, so later rows with the same key stay as they are.
        if (row.value(0).toString() != args[2])
            continue;
        const auto changes = parseAssignments(packet.fields, args.mid(3));
        // The row goes along complete as the old values; the changes carry just the fields named
        // on the command line.
        const halvex::ApplyOutcome outcome =
            client.applyUpdates(args[0], halvex::modifiedRecord(packet.fields, row, changes));
        for (const QVariant& error : outcome.errors)
            out() << error.toMap().value(QStringLiteral("message")).toString() << Qt::endl;
        // The count decides the exit code, not the length of the error list printed above.
        return outcome.errorCount == 0 ? 0 : 1;
    }
    throw os::Error(QStringLiteral("No row with key %1").arg(args[2]));
}

// A text that reads wholly as an int is a DISPID, anything else a method name: "12" gives the int
// 12, "12a" stays text. run tells the two apart by the type of the variant.
QVariant methodOf(const QString& text) {
    bool number = false;
    const int dispid = text.toInt(&number);
    return number ? QVariant(dispid) : QVariant(text);
}

// Used for the option's default and for the help text, so the two cannot drift apart.
const QString kDefaultHost = QStringLiteral("127.0.0.1");

// The commands with the arguments each takes.
struct Command {
    const char* name;
    // least and most count the arguments after the command name, both inclusive.
    qsizetype least;
    qsizetype most;
    // Shown in the help and, when the count is wrong, in the error message of checkCommand.
    const char* arguments;
    const char* meaning;
};

// The largest qsizetype, so the test for too many arguments can never succeed.
constexpr qsizetype kAny = std::numeric_limits<qsizetype>::max();
// Feeds the help and checkCommand, but run picks the command by its own comparisons. A new entry
// needs a branch there too, or it ends up as a "call".
constexpr Command kCommands[] = {
    {"providers", 0, 0, "", "list the providers"},
    {"fetch", 1, 2, "PROVIDER [SQL]", "print the rows as a table"},
    {"update", 4, kAny, "PROVIDER SQL KEY F=V...", "change the row whose first column is KEY"},
    {"call", 1, kAny, "METHOD|DISPID [ARG...]", "call a method, print its result"},
};

const os::ProgramUsage& usage() {
    static const std::string text = [] {
        QString commands;
        for (const Command& command : kCommands) {
            const QString form = QStringLiteral("%1 %2").arg(QLatin1String(command.name),
                                                             QLatin1String(command.arguments));
            commands +=
                QStringLiteral("  %1%2\n").arg(form, -32).arg(QLatin1String(command.meaning));
        }
        return QStringLiteral(
                   R"(Usage: halvex-cli [--host H] [--port P] [--tls] [--ca FILE] [--cert FILE [--key FILE]]
                  COMMAND [ARGUMENT...]
Client of the application server vevuvevod: connects through its socket server sconn, opens an
instance of %1 and does one thing:
%2Exit code: 0 done, 1 the server reported failed records, 2 failure.
  -H, --host H          sconn's address (default %3)
  -p, --port P          sconn's TCP port, 1-65535 (default %4)
  --tls                 speak TLS; the server's certificate must be valid and carry the host
  --ca FILE             the CA certificates (PEM) that sign the server's, in place of the
                        system's (implies --tls)
  --cert FILE           the client's certificate (PEM), for a server that asks for one
                        (implies --tls)
  --key FILE            the key of --cert (PEM; default: the file of --cert)
  --                    what follows are arguments, even when they begin with "-"
)")
            .arg(Halvex_Server_TLB::typeLibrary().coclass.progId, commands, kDefaultHost)
            .arg(remote::kDefaultSocketPort)
            .toStdString();
    }();
    static const os::ProgramUsage usage{"halvex-cli", text};
    return usage;
}

// What the command line asks for.
struct Invocation {
    QString host;
    quint16 port = 0;
    std::optional<remote::TlsClientFiles> tls;
    QString command;
    QStringList arguments;
};

// Throws os::CommandLineError unless the command is known and has the arguments it takes.
void checkCommand(const QString& name, qsizetype argumentCount) {
    for (const Command& command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        // Example: "update P S K" has 3 arguments where 4 are the least, and the message reads
        // "update takes PROVIDER SQL KEY F=V...". run and update index their arguments without a
        // check of their own and rely on this one.
        if (argumentCount < command.least || argumentCount > command.most)
            throw os::CommandLineError(std::string(command.name) + " takes " +
                                       (command.most == 0 ? "no arguments" : command.arguments));
        return;
    }
    throw os::CommandLineError("Unknown command: " + name.toStdString());
}

// Throws os::CommandLineError for options or a command that halvex-cli does not know.
Invocation invocationOf(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption host({QStringLiteral("H"), QStringLiteral("host")}, {},
                                  QStringLiteral("host"), kDefaultHost);
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, {},
                                  QStringLiteral("port"),
                                  QString::number(remote::kDefaultSocketPort));
    const QCommandLineOption tls(QStringLiteral("tls"));
    const QCommandLineOption ca(QStringLiteral("ca"), {}, QStringLiteral("file"));
    const QCommandLineOption cert(QStringLiteral("cert"), {}, QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), {}, QStringLiteral("file"));
    parser.addOptions({host, port, tls, ca, cert, key});
    if (!parser.parse(arguments))
        throw os::CommandLineError(parser.errorText().toStdString());
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        throw os::CommandLineError("No command");
    checkCommand(positional[0], positional.size() - 1);
    if (parser.isSet(key) && !parser.isSet(cert))
        throw os::CommandLineError("--key goes with --cert");
    Invocation invocation{parser.value(host),
                          os::portOption(QStringLiteral("--port"), parser.value(port), 1),
                          std::nullopt, positional[0], positional.mid(1)};
    if (parser.isSet(tls) || parser.isSet(ca) || parser.isSet(cert))
        invocation.tls =
            remote::TlsClientFiles{parser.value(ca), parser.value(cert), parser.value(key)};
    return invocation;
}

int run(const Invocation& invocation) {
    halvex::HalvexClient client;
    if (invocation.tls)
        client.useTls(*invocation.tls);
    client.connectTo(invocation.host, invocation.port);
    const QString& command = invocation.command;
    const QStringList& rest = invocation.arguments;
    if (command == u"providers") {
        for (const QString& name : client.providerNames())
            out() << name << Qt::endl;
        return 0;
    }
    if (command == u"fetch") {
        halvex::printTable(out(), client.fetch(rest[0], rest.value(1)));
        return 0;
    }
    if (command == u"update")
        return update(client, rest);
    const QVariant method = methodOf(rest[0]);
    const QVariantList callArgs(rest.begin() + 1, rest.end());
    const remote::Answer answer = method.typeId() == QMetaType::Int
                                      ? client.call(method.toInt(), callArgs)
                                      : client.call(method.toString(), callArgs);
    out() << halvex::displayText(answer.result) << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Help and version are answered before the application object exists and before anything
    // connects.
    if (const auto answered = os::answerHelpOrVersion(usage(), argc, argv))
        return *answered;
    QCoreApplication app(argc, argv);
    try {
        // The command line is read and checked in full before run opens a connection.
        return run(invocationOf(QCoreApplication::arguments()));
    } catch (const os::CommandLineError& e) {
        return os::refuseCommandLine(usage(), e.what());
    } catch (const os::Error& e) {
        std::fprintf(stderr, "halvex-cli: %s\n", qPrintable(e.message()));
        return 2;
    }
}
