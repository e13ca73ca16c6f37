// Test support: the server object of the echo test class. Its creation handler fails when the
// environment variable ECHO_CREATE_FAILS holds a message. Used on its connection's thread.
#pragma once

#include "remote/data_packet.h"
#include "remote/server_object.h"

namespace echo {

class EchoObject : public remote::ServerObject {
public:
    void create() override;
    void invoke(const remote::Call& call, remote::Reply& reply) override;

private:
    QString creationError_;
};

// The fields of the packet that Rows answers, and the values of row i.
QList<remote::PacketField> rowFields();
QVariantList rowValues(qint64 i);

} // namespace echo
