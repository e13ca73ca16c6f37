// The type information of a remotely created class: its library, interface (with the interface it
// extends) and coclass, with methods, DISPIDs and parameters. Clients ask for it over the wire,
// and the server resolves calls by name or DISPID through it. Immutable once built; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace remote {

// The type of a parameter or result as a late-bound client sees it.
enum class ValueType { None, Text, Integer, Variant };

enum class ParamDirection { In, Out, InOut };

struct ParamInfo {
    QString name;
    ValueType type = ValueType::Text;
    ParamDirection direction = ParamDirection::In;
};

struct MethodInfo {
    qint32 dispid = 0;
    QString name;
    QList<ParamInfo> params; // in declaration order; an [out, retval] result is `result`
    ValueType result = ValueType::Text;
    QString help;

    // The parameters a caller passes: [in] and [in, out] ones, in order.
    QList<const ParamInfo*> passed() const;
};

struct InterfaceInfo {
    QString name;
    QString iid;
    QString version;
    quint32 typeFlags = 0;
    QString help;
    const InterfaceInfo* base = nullptr; // the interface this one extends, if any
    QList<MethodInfo> methods;           // its own methods, in function-table order

    // Found here or in a base interface; names without regard to case. Null when none.
    const MethodInfo* find(QStringView name) const;
    const MethodInfo* find(qint32 dispid) const;
};

struct ImportedLibrary {
    QString name;
    QString libid;
    QString version;
};

struct CoClassInfo {
    QString name;
    QString clsid;
    QString progId;
    QString version;
    quint32 typeFlags = 0;
    QString help;
};

struct TypeLibraryInfo {
    QString name;
    QString libid;
    QString version;
    quint32 lcid = 0;
    QString help;
    QList<ImportedLibrary> imports;
    const InterfaceInfo* interface = nullptr; // the coclass's default interface
    CoClassInfo coclass;
};

QString valueTypeName(ValueType type);
// The type information as it answers a "typeinfo" request (docs/protocol.md).
QVariantMap toVariant(const TypeLibraryInfo& library);

} // namespace remote
