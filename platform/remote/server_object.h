// What the class factory creates for each client: the server object that receives the client's
// calls. Created, used and destroyed on the connection's own thread.
#pragma once

#include "remote/type_info.h"

#include <QVariantList>

namespace remote {

class Reply;

// One call as it reaches the server object.
struct Call {
    quint64 id = 0;
    // Resolved from the name or the DISPID that the client sent; the same method either way.
    const MethodInfo& method;
    // The [in] and [in, out] parameters in declaration order, converted to their declared types
    // (Text: QString, Integer: qint64; Variant as sent).
    QVariantList arguments;
};

class ServerObject {
public:
    virtual ~ServerObject() = default;

    // The creation handler, run once right after construction. When it throws, the error is
    // reported (ClassFactory::creationFailed) and the object still serves its client.
    virtual void create() {}

    // Carries out one call and answers it through reply: a value (and out parameters), or a data
    // packet. An exception becomes the call's error answer with the exception's message (the safe
    // call); the connection goes on.
    virtual void invoke(const Call& call, Reply& reply) = 0;
};

} // namespace remote
