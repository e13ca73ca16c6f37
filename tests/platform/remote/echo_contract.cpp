/*
 * Describes the echo interface and its class as data: a number, name, parameters and result type
 * for each method. The description is built on the first call of library() and shared from then
 * on. EchoObject::invoke() switches on the same Dispid numbers and reads arguments by position, so
 * a change to a method or its parameter order here has to be made there too.
 */
#include "echo_contract.h"

namespace echo {

namespace {

remote::ParamInfo param(const char* name, remote::ValueType type,
                        remote::ParamDirection direction = remote::ParamDirection::In) {
    return {QLatin1String(name), type, direction};
}

remote::TypeLibraryInfo build() {
    using enum remote::ValueType;
    // Static because the library description keeps a pointer to it, which must stay valid after
    // build() returns.
    static const remote::InterfaceInfo interface {
        QStringLiteral("IEchoServer"), QStringLiteral("{5E0C1A2B-0D4F-4C6A-9B7E-2F1D3C4B5A70}"),
            QStringLiteral("1.0"), 0x1140, QStringLiteral("Echo interface"), nullptr, {
            {Dispid::Echo, QStringLiteral("Echo"), {param("Value", Variant)}, Variant, {}},
                {Dispid::Concat,
                 QStringLiteral("Concat"),
                 {param("A", Text), param("B", Text)},
                 Text,
                 {}},
                {Dispid::Fail, QStringLiteral("Fail"), {param("Message", Text)}, Text, {}},
                {Dispid::ProcessId, QStringLiteral("ProcessId"), {}, Integer, {}},
                {Dispid::Rows, QStringLiteral("Rows"), {param("Count", Integer)}, Variant, {}},
                {Dispid::Swap,
                 QStringLiteral("Swap"),
                 {param("A", Text), param("B", Text, remote::ParamDirection::Out),
                  param("C", Variant, remote::ParamDirection::InOut)},
                 Text,
                 {}},
            {
                Dispid::Created, QStringLiteral("Created"), {}, Text, {}
            }
        }
    };
    remote::TypeLibraryInfo library;
    library.name = QStringLiteral("RemoteTest");
    library.libid = QStringLiteral("{5E0C1A2B-0D4F-4C6A-9B7E-2F1D3C4B5A71}");
    library.version = QStringLiteral("1.0");
    library.interface = &interface;
    library.coclass = {QStringLiteral("EchoServer"),
                       QLatin1String(kClsid),
                       QLatin1String(kProgId),
                       QStringLiteral("1.0"),
                       0x2,
                       QStringLiteral("Echo test class")};
    return library;
}

} // namespace

const remote::TypeLibraryInfo& library() {
    // C++ initializes a local static once even when several threads arrive together, which lets
    // any thread call this.
    static const remote::TypeLibraryInfo library = build();
    return library;
}

} // namespace echo
