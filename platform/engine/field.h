// What a query's result column is: the metadata that data packets carry. Any thread.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace engine {

// Currency: an amount of money (four decimals); Decimal: an exact number of a precision and
// scale. Both hold floats or integers as the engine reads them.
enum class FieldType { Integer, Float, Text, DateTime, Boolean, Blob, Currency, Decimal };

struct Field {
    QString name;
    FieldType type = FieldType::Text;
    // Bytes for numbers (1, 2, 4 or 8), the declared length for text and blobs (0: unbounded).
    int size = 0;
    // Of a Decimal: the digits in all and after the point.
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    bool primaryKey = false;
    // The table and column the value comes from; empty for a computed column.
    QString originTable;
    QString originColumn;
};

// One value of the current row, valid until the query moves or closes. Text is UTF-8.
struct ValueView {
    enum class Kind { Null, Integer, Float, Text, Blob };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes; // text and blob values
};

} // namespace engine
