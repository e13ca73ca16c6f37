#include "remote/session.h"

#include "remote/class_registry.h"
#include "remote/exception_message.h"
#include "remote/protocol_error.h"
#include "remote/socket_settings.h"

#include <cmath>

namespace remote {

namespace {

// A call that the platform refuses before the server object sees it.
struct CallRefused {
    // Text, error code and source, ready for the encoder. The type has no base class, so a handler
    // for os::Error does not catch it.
    Failure failure;
};

// The ProgID matches in any letter case; a CLSID is compared after bareClsid has been applied to
// both sides.
bool namesClass(const CoClassInfo& coclass, const QString& name) {
    return name.compare(coclass.progId, Qt::CaseInsensitive) == 0 ||
           ClassRegistry::bareClsid(name) == ClassRegistry::bareClsid(coclass.clsid);
}

// The argument as the parameter's declared type, as late binding converts it.
QVariant converted(const QVariant& value, const ParamInfo& param, const MethodInfo& method) {
    // Only builds the refusal; each branch throws it where the conversion fails.
    const auto mismatch = [&]() -> CallRefused {
        return {{QStringLiteral("Type mismatch in parameter %1 of %2").arg(param.name, method.name),
                 ErrorCode::TypeMismatch,
                 {}}};
    };
    switch (param.type) {
    case ValueType::Text:
        switch (value.typeId()) {
        case QMetaType::QString:
            return value;
        // An invalid QVariant carries no value and becomes an empty text, while the same argument
        // for an Integer parameter is a mismatch.
        case QMetaType::UnknownType:
            return QString();
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return value.toString();
        default:
            throw mismatch();
        }
    case ValueType::Integer: {
        bool ok = false;
        qint64 number = 0;
        // A text must be a whole number: "12" gives 12, "1.5" leaves ok false. Types not named
        // here, such as Bool, keep ok false and are refused.
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::QString) {
            number = value.toLongLong(&ok);
        } else if (value.typeId() == QMetaType::Double) {
            const double real = value.toDouble();
            // A double passes only when nothing is lost: 3.0 becomes 3, 3.5 is refused. The bound
            // 9.0e18 lies below the qint64 maximum of about 9.22e18, so the cast is defined; NaN
            // and infinity fail the first test.
            ok = std::isfinite(real) && std::trunc(real) == real && std::fabs(real) < 9.0e18;
            number = ok ? static_cast<qint64>(real) : 0;
        }
        if (!ok)
            throw mismatch();
        return number;
    }
    case ValueType::None:
    case ValueType::Variant:
        return value;
    }
    return value;
}

// Arguments match parameters by position. The count is compared first, as the loop indexes both
// lists with the same i.
QVariantList convertedArguments(const MethodInfo& method, const QVariantList& arguments) {
    const QList<const ParamInfo*> passed = method.passed();
    if (passed.size() != arguments.size())
        throw CallRefused{{QStringLiteral("Invalid number of parameters: %1 takes %2, %3 given")
                               .arg(method.name)
                               .arg(passed.size())
                               .arg(arguments.size()),
                           ErrorCode::BadParamCount,
                           {}}};
    QVariantList result;
    result.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i)
        result.append(converted(arguments[i], *passed[i], method));
    return result;
}

} // namespace

Session::Session(int fd, const TypeLibraryInfo& contract, const ProtocolLimits& limits,
                 std::shared_ptr<TlsContext> tls)
    : contract_(contract)
    , channel_(fd, limits)
    , tls_(std::move(tls))
    , encoder_(limits.maxFrameSize)
    , reply_(channel_, encoder_) {}

void Session::sendFinal(QByteArrayView frame) {
    try {
        channel_.writeFinal(frame, tlsAsked_);
        tlsAsked_ = false;
    } catch (const ProtocolError&) {
        // The client is gone or not reading; the connection ends anyway.
    }
}

bool Session::startTls(quint64 openId) {
    if (!tls_) {
        sendFinal(encoder_.error(openId, *tlsRefusal(true, TlsMode::Off)));
        return false;
    }
    try {
        channel_.beginTls(std::make_unique<TlsStream>(tls_, channel_.fd()));
        tlsAsked_ = false;
        // A client whose certificate is still to come shows it before anything is made for it.
        if (!channel_.tls()->clientKnown())
            channel_.finishTls();
        return true;
    } catch (const ProtocolError&) {
        return false; // the client has OpenSSL's alert: a certificate it refused, or we did
    }
}

bool Session::finishTls() {
    try {
        channel_.finishTls();
        return true;
    } catch (const ProtocolError&) {
        return false;
    }
}

std::optional<Request> Session::openRequest(QByteArrayView openMessage) {
    try {
        Request request = decodeRequest(openMessage, channel_.limits());
        tlsAsked_ = request.tls;
        if (request.type != MessageType::Open)
            throw ProtocolError(QStringLiteral("Malformed message: the first message must be open"),
                                request.id);
        if (!namesClass(contract_.coclass, request.className)) {
            sendFinal(encoder_.error(
                request.id, {QStringLiteral("Class not registered: %1").arg(request.className),
                             ErrorCode::ClassNotRegistered,
                             {}}));
            return std::nullopt;
        }
        return request;
    } catch (const ProtocolError& error) {
        sendFinal(encoder_.error(error.requestId(), {error.message(), ErrorCode::Fail, {}}));
        return std::nullopt;
    }
}

void Session::refuse(QByteArrayView openMessage, const Failure& failure) {
    // An open request that is itself invalid has been answered in openRequest, so the client gets
    // one answer, not two.
    if (const auto request = openRequest(openMessage))
        sendFinal(encoder_.error(request->id, failure));
}

std::unique_ptr<ServerObject> Session::newObject(const ObjectCreator& create,
                                                 const CreationReport& report) {
    std::unique_ptr<ServerObject> object = create();
    if (!object)
        throw os::Error(QStringLiteral("No instance was created"));
    try {
        object->create();
    } catch (...) {
        if (report)
            report(currentExceptionMessage());
    }
    return object;
}

void Session::run(QByteArrayView openMessage, const ObjectCreator& create,
                  const CreationReport& report) {
    const auto request = openRequest(openMessage);
    if (!request || (request->tls && !startTls(request->id)))
        return;
    // Over TLS, the object is made while the client finishes its part of the handshake.
    std::unique_ptr<ServerObject> object;
    std::optional<Failure> failure;
    try {
        object = newObject(create, report);
    } catch (...) {
        failure = Failure{currentExceptionMessage(), ErrorCode::ServerExecFailure,
                          contract_.coclass.progId};
    }
    if (request->tls && !finishTls())
        return;
    if (failure) {
        sendFinal(encoder_.error(request->id, *failure));
        return;
    }
    try {
        channel_.write(encoder_.result(
            request->id, QVariantMap{{QStringLiteral("class"), contract_.coclass.progId},
                                     {QStringLiteral("clsid"), contract_.coclass.clsid}}));
        serve(*object);
    } catch (const ProtocolError&) {
        // The connection failed while answering; the object goes with it.
    }
}

void Session::serve(ServerObject& object) {
    for (;;) {
        Request request;
        try {
            QByteArrayView payload;
            // False ends the session without an answer, as there is no frame to reply to.
            if (!channel_.readFrame(payload))
                return;
            // Reading and decoding share one try block, so a bad length prefix and a malformed
            // message are answered alike.
            request = decodeRequest(payload, channel_.limits());
        } catch (const ConnectionError&) {
            // This handler must stand before the one for ProtocolError, its base class, which
            // would otherwise try to answer on a failed connection.
            return;
        } catch (const ProtocolError& error) {
            sendFinal(encoder_.error(error.requestId(), {error.message(), ErrorCode::Fail, {}}));
            return;
        }
        switch (request.type) {
        case MessageType::Call:
            answerCall(request, object);
            break;
        case MessageType::TypeInfo:
            // A failed write here or in answerCall is not caught in this loop; it leaves serve and
            // is handled in run.
            channel_.write(encoder_.result(request.id, toVariant(contract_)));
            break;
        default:
            sendFinal(encoder_.error(
                request.id, {QStringLiteral("The instance is open already"), ErrorCode::Fail, {}}));
            return;
        }
        // Runs after every answered request, so one large answer does not hold its buffers while
        // the connection waits for the next frame.
        reply_.shrink();
        channel_.shrink();
    }
}

void Session::answerCall(const Request& request, ServerObject& object) {
    const InterfaceInfo& contract = *contract_.interface;
    const MethodInfo* method =
        request.dispid ? contract.find(*request.dispid) : contract.find(request.methodName);
    try {
        if (!method)
            throw CallRefused{{request.dispid
                                   ? QStringLiteral("Unknown DISPID: %1").arg(*request.dispid)
                                   : QStringLiteral("Unknown method: %1").arg(request.methodName),
                               request.dispid ? ErrorCode::MemberNotFound : ErrorCode::UnknownName,
                               {}}};
        const Call call{request.id, *method, convertedArguments(*method, request.arguments)};
        reply_.reset(request.id);
        object.invoke(call, reply_);
        reply_.send();
    } catch (const ConnectionError&) {
        throw;
    } catch (const CallRefused& refused) {
        channel_.write(encoder_.error(request.id, refused.failure));
    } catch (...) {
        // The safe call: whatever escapes the method is its error answer.
        channel_.write(
            encoder_.error(request.id, {currentExceptionMessage(), ErrorCode::Unexpected,
                                        contract_.coclass.progId, currentExceptionSqlNumber()}));
    }
}

} // namespace remote
