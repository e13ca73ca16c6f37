#include "table_printer.h"

#include <QStringList>
#include <unicode/uchar.h>

namespace halvex {

namespace {

// The columns a character takes on a terminal: two for East Asian wide and full-width ones (the
// Chinese text of the HR data), none for marks that combine with the character before, else one.
int columnsOf(char32_t c) {
    const auto width = static_cast<UEastAsianWidth>(
        u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH));
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH)
        return 2;
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR)
        return 0;
    return 1;
}

qsizetype displayWidth(const QString& text) {
    qsizetype columns = 0;
    // toUcs4 joins surrogate pairs, so a character outside the basic plane is measured once and
    // not as two halves.
    for (const char32_t c : text.toUcs4())
        columns += columnsOf(c);
    return columns;
}

// The text followed by blanks up to the given display width.
QString padded(const QString& text, qsizetype width) {
    return text + QString(std::max<qsizetype>(0, width - displayWidth(text)), QLatin1Char(' '));
}

} // namespace

QString displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex());
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList items;
        // Each item goes through displayText again, so nulls and byte arrays inside a list print
        // as they do alone.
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
    if (field.type == remote::FieldType::Float || field.type == remote::FieldType::Currency ||
        field.type == remote::FieldType::Bcd) {
        const double d = text.toDouble(&ok);
        if (ok)
            return d;
    }
    return text;
}

void printTable(QTextStream& out, const remote::DataPacket& packet) {
    QList<qsizetype> widths;
    for (const remote::PacketField& f : packet.fields)
        widths << displayWidth(f.name);
    QList<QStringList> cells;
    for (const QVariantList& row : packet.rows) {
        QStringList line;
        // Values beyond the field list are dropped, as they have no column.
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c) {
            line << displayText(row[c]);
            // Widths start at the field name and only grow: "ID" with the cells "7" and "1204"
            // ends at 4.
            widths[c] = std::max(widths[c], displayWidth(line.last()));
        }
        cells << line;
    }
    const auto print = [&](const QStringList& line) {
        for (qsizetype c = 0; c < line.size(); ++c)
            out << padded(line[c], widths[c]) << (c + 1 < line.size() ? " | " : "");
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
