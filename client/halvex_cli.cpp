// halvex-cli: the application server from the command line. Lists providers, prints a provider's
// rows as a table, applies one change, and calls any method by name or DISPID.
#include "halvex_client.h"
#include "table_printer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// "name=value" pairs into changes by field index; the value converted to the field's type.
QMap<int, QVariant> parseAssignments(const QList<remote::PacketField>& fields,
                                     const QStringList& pairs) {
    QMap<int, QVariant> changes;
    for (const QString& pair : pairs) {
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
    if (args.size() < 4)
        throw os::Error(QStringLiteral("update needs PROVIDER SQL KEY FIELD=VALUE..."));
    const remote::DataPacket packet = client.fetch(args[0], args[1], -1, true);
    for (const QVariantList& row : packet.rows) {
        if (row.value(0).toString() != args[2])
            continue;
        const auto changes = parseAssignments(packet.fields, args.mid(3));
        const halvex::ApplyOutcome outcome =
            client.applyUpdates(args[0], halvex::modifiedRecord(packet.fields, row, changes));
        for (const QVariant& error : outcome.errors)
            out() << error.toMap().value(QStringLiteral("message")).toString() << Qt::endl;
        return outcome.errorCount == 0 ? 0 : 1;
    }
    throw os::Error(QStringLiteral("No row with key %1").arg(args[2]));
}

QVariant methodOf(const QString& text) {
    bool number = false;
    const int dispid = text.toInt(&number);
    return number ? QVariant(dispid) : QVariant(text);
}

int run(const QCommandLineParser& parser) {
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        throw os::Error(QStringLiteral("No command; see --help"));
    halvex::HalvexClient client;
    client.connectTo(parser.value(QStringLiteral("host")),
                     static_cast<quint16>(parser.value(QStringLiteral("port")).toUInt()));
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("providers")) {
        for (const QString& name : client.providerNames())
            out() << name << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("fetch") && !rest.isEmpty()) {
        halvex::printTable(out(), client.fetch(rest[0], rest.value(1)));
        return 0;
    }
    if (command == QLatin1String("update"))
        return update(client, rest);
    if (command == QLatin1String("call") && !rest.isEmpty()) {
        const QVariant method = methodOf(rest[0]);
        const QVariantList callArgs(rest.begin() + 1, rest.end());
        const remote::Answer answer = method.typeId() == QMetaType::Int
                                          ? client.call(method.toInt(), callArgs)
                                          : client.call(method.toString(), callArgs);
        out() << halvex::displayText(answer.result) << Qt::endl;
        return 0;
    }
    throw os::Error(QStringLiteral("Unknown command: %1").arg(args.join(QLatin1Char(' '))));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Client of the application server.\n"
        "Commands:\n"
        "  providers                          list the providers\n"
        "  fetch PROVIDER [SQL]               print the rows as a table\n"
        "  update PROVIDER SQL KEY F=V...     change the row whose first column is KEY\n"
        "  call METHOD|DISPID [ARG...]        call a method, print its result"));
    parser.addHelpOption();
    parser.addOption({{QStringLiteral("H"), QStringLiteral("host")},
                      QStringLiteral("sconn's address (default 127.0.0.1)."),
                      QStringLiteral("host"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({{QStringLiteral("p"), QStringLiteral("port")},
                      QStringLiteral("sconn's TCP port (default 211)."),
                      QStringLiteral("port"),
                      QString::number(halvex::HalvexClient::kDefaultPort)});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.process(app);
    try {
        return run(parser);
    } catch (const os::Error& e) {
        std::fprintf(stderr, "halvex-cli: %s\n", qPrintable(e.message()));
        return 2;
    }
}
