// Test support: the type information of the test class RemoteTest.EchoServer, whose instances
// echo what they are sent. Any thread.
#pragma once

#include "remote/type_info.h"

namespace echo {

constexpr char kClsid[] = "{5E0C1A2B-0D4F-4C6A-9B7E-2F1D3C4B5A69}";
constexpr char kProgId[] = "RemoteTest.EchoServer";

namespace Dispid {
constexpr qint32 Echo = 1;      // (Value variant) -> Value
constexpr qint32 Concat = 2;    // (A text, B text) -> A + B
constexpr qint32 Fail = 3;      // (Message text) -> throws os::Error(Message)
constexpr qint32 ProcessId = 4; // () -> the server's process id
constexpr qint32 Rows = 5;      // (Count integer) -> data packet of Count rows
constexpr qint32 Swap = 6;      // (A text, out B text, inout C variant) -> "swapped"
constexpr qint32 Created = 7;   // () -> "ok", or the creation handler's error message
} // namespace Dispid

const remote::TypeLibraryInfo& library();

} // namespace echo
