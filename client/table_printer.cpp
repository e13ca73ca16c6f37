#include "table_printer.h"

#include <QStringList>

namespace halvex {

QString displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex());
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList items;
        for (const QVariant& item : value.toList())
            items << displayText(item);
        return items.join(QLatin1Char('\n'));
    }
    return value.toString();
}

QVariant fieldValue(const remote::PacketField& field, const QString& text) {
    if (text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QVariant::fromValue(nullptr);
    bool ok = false;
    if (field.type == remote::FieldType::Integer) {
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
    }
    if (field.type == remote::FieldType::Float) {
        const double d = text.toDouble(&ok);
        if (ok)
            return d;
    }
    return text;
}

void printTable(QTextStream& out, const remote::DataPacket& packet) {
    QList<qsizetype> widths;
    for (const remote::PacketField& f : packet.fields)
        widths << f.name.size();
    QList<QStringList> cells;
    for (const QVariantList& row : packet.rows) {
        QStringList line;
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c) {
            line << displayText(row[c]);
            widths[c] = std::max(widths[c], line.last().size());
        }
        cells << line;
    }
    const auto print = [&](const QStringList& line) {
        for (qsizetype c = 0; c < line.size(); ++c)
            out << line[c].leftJustified(widths[c]) << (c + 1 < line.size() ? " | " : "");
        out << Qt::endl;
    };
    QStringList header, rule;
    for (qsizetype c = 0; c < packet.fields.size(); ++c) {
        header << packet.fields[c].name;
        rule << QString(widths[c], QLatin1Char('-'));
    }
    print(header);
    print(rule);
    for (const QStringList& line : cells)
        print(line);
    out << "(" << packet.rows.size() << " rows)" << Qt::endl;
}

} // namespace halvex
