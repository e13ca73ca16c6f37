// libFuzzer target: frames and messages from an untrusted peer. The input is a byte stream as it
// would arrive on a connection: it is split into frames by the frame reader, and each frame is
// decoded as a request, as an answer, and as a plain value turned into a data packet and a delta.
// Every failure must be a ProtocolError or os::Error, never a crash, a leak or undefined behaviour.
#include "os/unique_fd.h"
#include "remote/cbor_reader.h"
#include "remote/data_packet.h"
#include "remote/frame_channel.h"
#include "remote/message.h"
#include "remote/protocol_error.h"

#include <sys/socket.h>

namespace {

remote::ProtocolLimits fuzzLimits() {
    remote::ProtocolLimits limits;
    limits.maxFrameSize = 1 << 20;
    limits.maxStringLength = 1 << 16;
    limits.maxItems = 1 << 16;
    limits.readTimeoutMs = 1000;
    limits.idleTimeoutMs = 1000;
    return limits;
}

template <typename Action> void guarded(Action action) {
    try {
        action();
    } catch (const os::Error&) {
        // Refusing the input is the expected outcome for most of it.
    }
}

void decodeFrame(QByteArrayView payload, const remote::ProtocolLimits& limits) {
    guarded([&] { (void)remote::decodeRequest(payload, limits); });
    guarded([&] {
        const remote::AnswerView answer = remote::decodeAnswer(payload, limits);
        (void)remote::decodeValue(answer.result, limits);
        (void)remote::decodeValue(answer.out, limits);
        (void)remote::decodeValue(answer.rows, limits);
    });
    guarded([&] {
        remote::CborReader reader(payload, limits);
        const QVariant value = reader.readVariant();
        guarded([&] { (void)remote::dataPacketFromVariant(value); });
        guarded([&] { (void)remote::deltaFromVariant(value); });
    });
    guarded([&] {
        remote::CborReader reader(payload, limits);
        reader.skip();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Stay within what one socket buffer takes, so that writing never waits for the reader.
    if (size > 64 * 1024)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    os::posix::UniqueFd reading(pair[0]);
    os::posix::UniqueFd writing(pair[1]);
    if (size > 0 && ::send(writing.get(), data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        return 0;
    writing.reset();

    const remote::ProtocolLimits limits = fuzzLimits();
    remote::FrameChannel channel(reading.get(), limits);
    guarded([&] {
        QByteArrayView payload;
        while (channel.readFrame(payload))
            decodeFrame(payload, limits);
    });
    return 0;
}
