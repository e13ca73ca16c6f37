// SQL Server's data types as the translator reasons about them: the kind, the length of strings
// and binaries, the precision and scale of decimals, and the order in which SQL Server converts
// one type to another when two meet. Any thread.
#pragma once

#include "engine/tsql/sql_error.h"

#include <QString>

namespace tsql {

// In SQL Server's order of precedence, lowest first: of two operands, the one of the higher kind
// is converted to.
enum class TypeKind {
    Unknown, // a value the translator cannot type (a column declared without a type)
    Null,    // the literal NULL, which takes the type of what it meets
    Binary,
    VarBinary,
    Char,
    VarChar,
    NChar,
    NVarChar,
    UniqueIdentifier,
    Image,
    Text,
    NText,
    Bit,
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    SmallMoney,
    Money,
    Decimal,
    Real,
    Float,
    SmallDateTime,
    DateTime,
};

struct SqlType {
    static constexpr int kUnlimited = -1;

    TypeKind kind = TypeKind::Unknown;
    int length =
        kUnlimited;        // characters (nchar, nvarchar) or bytes (the others); strings, binaries
    int precision = 18;    // decimal
    int scale = 0;         // decimal
    bool dateOnly = false; // a date-time stored as YYYY-MM-DD (a column declared DATE)

    static SqlType of(TypeKind kind) { return SqlType{kind}; }
    static SqlType string(TypeKind kind, int length) {
        SqlType t{kind};
        t.length = length;
        return t;
    }
    static SqlType decimal(int precision, int scale) {
        SqlType t{TypeKind::Decimal};
        t.precision = precision;
        t.scale = scale;
        return t;
    }

    bool isString() const { return kind >= TypeKind::Char && kind <= TypeKind::NVarChar; }
    bool isLongText() const { return kind == TypeKind::Text || kind == TypeKind::NText; }
    bool isCharacter() const { return isString() || isLongText(); }
    bool isUnicode() const {
        return kind == TypeKind::NChar || kind == TypeKind::NVarChar || kind == TypeKind::NText;
    }
    bool isBinary() const {
        return kind == TypeKind::Binary || kind == TypeKind::VarBinary || kind == TypeKind::Image;
    }
    bool isInteger() const { return kind >= TypeKind::Bit && kind <= TypeKind::BigInt; }
    bool isExactNumeric() const { return kind >= TypeKind::Bit && kind <= TypeKind::Decimal; }
    bool isNumeric() const { return kind >= TypeKind::Bit && kind <= TypeKind::Float; }
    bool isApproximate() const { return kind == TypeKind::Real || kind == TypeKind::Float; }
    bool isDateTime() const {
        return kind == TypeKind::SmallDateTime || kind == TypeKind::DateTime;
    }
    bool isKnown() const { return kind != TypeKind::Unknown; }

    // SQL Server's spelling: "varchar(20)", "decimal(10,2)", "int".
    QString name() const;
};

// The bytes a value of the type takes as SQL Server stores it (DATALENGTH, COL_LENGTH): the
// declared length of a string or binary (two bytes a character for nchar and nvarchar), the
// fixed size of the others; -1 for an unlimited length.
int storageLength(const SqlType& type);
// SQL Server's number of the type in syscolumns.xtype (56 int, 167 varchar...); 0 when unknown.
int typeCode(TypeKind kind);

// The type of higher precedence; NULL gives way to any type.
SqlType higherType(const SqlType& a, const SqlType& b);

// The type a declaration names: SQL Server's names with their lengths, precisions and scales
// ("nvarchar(50)", "decimal(10, 2)", "varchar(max)"). Throws SqlError 2715 for an unknown name.
SqlType typeNamed(const QString& name, int length, int precision, int scale, bool hasLength,
                  Position at);

// The type of a column as the engine declares it (SQLite's type names and SQL Server's):
// Unknown when the declaration names none the translator knows.
SqlType typeOfDeclaration(const QString& declaration);

} // namespace tsql
