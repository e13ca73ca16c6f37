// The error codes that error answers carry (HRESULT values, as late-bound clients know them), and
// the failure they describe. Any thread.
#pragma once

#include <QString>

namespace remote {

namespace ErrorCode {
constexpr quint32 Unexpected = 0x8000FFFF;         // an exception escaped a method (safe call)
constexpr quint32 Fail = 0x80004005;               // protocol violation, refusal, limit
constexpr quint32 MemberNotFound = 0x80020003;     // no method with that DISPID
constexpr quint32 TypeMismatch = 0x80020005;       // an argument of the wrong type
constexpr quint32 UnknownName = 0x80020006;        // no method with that name
constexpr quint32 BadParamCount = 0x8002000E;      // wrong number of arguments
constexpr quint32 ClassNotRegistered = 0x80040154; // unknown class or not admitted to sockets
constexpr quint32 ServerExecFailure = 0x80080005;  // the class's server could not be reached
} // namespace ErrorCode

struct Failure {
    QString message;
    quint32 code = ErrorCode::Fail;
    QString source;
    // SQL Server's error number of a client statement that failed; 0: none.
    int sqlNumber = 0;
};

} // namespace remote
