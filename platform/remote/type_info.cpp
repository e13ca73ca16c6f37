/*
 * Converts type information to nested variant maps and finds methods along the chain of base
 * interfaces. toVariant() builds the library's map and embeds the interface, which in turn embeds
 * its methods and, by recursion, its base. The lookups follow the same base pointers and return
 * pointers into the method lists, so a result is good only while the interface description stays
 * alive and unchanged. Both walks need a chain that ends in a null base.
 */
#include "remote/type_info.h"

namespace remote {

namespace {

QString directionName(ParamDirection direction) {
    switch (direction) {
    case ParamDirection::In:
        return QStringLiteral("in");
    case ParamDirection::Out:
        return QStringLiteral("out");
    case ParamDirection::InOut:
        return QStringLiteral("inout");
    }
    // Reached only with a value outside the enumeration; the switch has no default label, so
    // compilers can warn about an enumerator without a case.
    return {};
}

QVariantMap methodToVariant(const MethodInfo& method) {
    QVariantList params;
    for (const ParamInfo& param : method.params) {
        params.append(QVariantMap{{QStringLiteral("name"), param.name},
                                  {QStringLiteral("type"), valueTypeName(param.type)},
                                  {QStringLiteral("dir"), directionName(param.direction)}});
    }
    // The DISPID stays a number, while types and directions travel as words, so renumbering the
    // enumerations does not change what clients receive.
    return {{QStringLiteral("dispid"), method.dispid},
            {QStringLiteral("name"), method.name},
            {QStringLiteral("params"), params},
            {QStringLiteral("result"), valueTypeName(method.result)},
            {QStringLiteral("help"), method.help}};
}

QVariantMap interfaceToVariant(const InterfaceInfo& info) {
    QVariantList methods;
    for (const MethodInfo& method : info.methods)
        methods.append(methodToVariant(method));
    QVariantMap map{
        {QStringLiteral("name"), info.name},       {QStringLiteral("iid"), info.iid},
        {QStringLiteral("version"), info.version}, {QStringLiteral("flags"), info.typeFlags},
        {QStringLiteral("help"), info.help},       {QStringLiteral("methods"), methods}};
    // Inherited methods appear only inside the nested "base" map, not in "methods". An interface
    // that extends nothing has no "base" key at all.
    if (info.base)
        map.insert(QStringLiteral("base"), interfaceToVariant(*info.base));
    return map;
}

} // namespace

// The result points into params, so it must not outlive this MethodInfo or a change to that list.
// For parameters declared in, out, inout it holds the first and the third.
QList<const ParamInfo*> MethodInfo::passed() const {
    QList<const ParamInfo*> result;
    for (const ParamInfo& param : params) {
        if (param.direction != ParamDirection::Out)
            result.append(&param);
    }
    return result;
}

// Own methods are searched before those of the base, so a name declared again in a derived
// interface hides the inherited one.
const MethodInfo* InterfaceInfo::find(QStringView name) const {
    for (const InterfaceInfo* info = this; info; info = info->base) {
        for (const MethodInfo& method : info->methods) {
            if (name.compare(method.name, Qt::CaseInsensitive) == 0)
                return &method;
        }
    }
    return nullptr;
}

// The same order applies to numbers: if a derived and a base interface both use DISPID 1, the
// derived method is returned.
const MethodInfo* InterfaceInfo::find(qint32 dispid) const {
    for (const InterfaceInfo* info = this; info; info = info->base) {
        for (const MethodInfo& method : info->methods) {
            if (method.dispid == dispid)
                return &method;
        }
    }
    return nullptr;
}

// These words are part of the answer clients read, so changing one changes the protocol.
QString valueTypeName(ValueType type) {
    switch (type) {
    case ValueType::None:
        return QStringLiteral("none");
    case ValueType::Text:
        return QStringLiteral("text");
    case ValueType::Integer:
        return QStringLiteral("integer");
    case ValueType::Variant:
        return QStringLiteral("variant");
    }
    return {};
}

QVariantMap toVariant(const TypeLibraryInfo& library) {
    QVariantList imports;
    for (const ImportedLibrary& import : library.imports) {
        imports.append(QVariantMap{{QStringLiteral("name"), import.name},
                                   {QStringLiteral("libid"), import.libid},
                                   {QStringLiteral("version"), import.version}});
    }
    const CoClassInfo& coclass = library.coclass;
    QVariantMap map{
        {QStringLiteral("name"), library.name},
        {QStringLiteral("libid"), library.libid},
        {QStringLiteral("version"), library.version},
        {QStringLiteral("lcid"), library.lcid},
        {QStringLiteral("help"), library.help},
        {QStringLiteral("imports"), imports},
        {QStringLiteral("coclass"), QVariantMap{{QStringLiteral("name"), coclass.name},
                                                {QStringLiteral("clsid"), coclass.clsid},
                                                {QStringLiteral("progid"), coclass.progId},
                                                {QStringLiteral("version"), coclass.version},
                                                {QStringLiteral("flags"), coclass.typeFlags},
                                                {QStringLiteral("help"), coclass.help}}}};
    // A library without an interface leaves the key out instead of sending a null.
    if (library.interface)
        map.insert(QStringLiteral("interface"), interfaceToVariant(*library.interface));
    return map;
}

} // namespace remote
