// A client of the application server: connects through the socket server, opens an instance of
// HalvexServer, and reads and writes its providers and calls its methods. Blocking; used by one
// thread at a time.
#pragma once

#include "remote/client_channel.h"
#include "remote/data_packet.h"
#include "remote/socket_settings.h"

#include <QStringList>

namespace halvex {

// What AS_ApplyUpdates answered: how many records failed, and for each its number in the delta,
// message, engine error code and the row as it is now ("record", "message", "code", "current").
struct ApplyOutcome {
    int errorCount = 0;
    QVariantList errors;
};

class HalvexClient {
public:
    // The connections from now on speak TLS, trusting and showing these files; the server's
    // certificate must carry the host that connectTo names. Throws os::Error for a file that
    // cannot be used.
    void useTls(const remote::TlsClientFiles& files);
    // The same with a context that several clients share: a later connection resumes the TLS
    // session of an earlier one.
    void useTls(std::shared_ptr<remote::TlsContext> context);
    // Connects to sconn and opens an instance. Throws os::Error (remote::RemoteError when the
    // server refuses, remote::ConnectionError when the TLS handshake fails).
    void connectTo(const QString& host, quint16 port = remote::kDefaultSocketPort);
    void close() { channel_.close(); }

    QStringList providerNames();
    // A data packet of the provider: count rows (-1: all, 0: the field list alone) of the
    // command text, or of the provider's own statement when it is empty. A later call continues
    // where this one stopped unless reset is set or other text is sent.
    remote::DataPacket fetch(const QString& provider, const QString& commandText = {},
                             qint64 count = -1, bool reset = false);
    ApplyOutcome applyUpdates(const QString& provider, const remote::Delta& delta,
                              int maxErrors = 0);

    // Any method, by name or by DISPID. Throws remote::RemoteError for an error answer.
    remote::Answer call(const QString& method, const QVariantList& arguments = {});
    remote::Answer call(qint32 dispid, const QVariantList& arguments = {});
    // One of the seven methods: its ResultValue.
    QString callText(const QString& method, const QVariantList& arguments = {});

    remote::ClientChannel& channel() { return channel_; }

private:
    remote::ClientChannel channel_;
};

// A delta of one modified record: old is the row as read, changes sets fields by index.
remote::Delta modifiedRecord(const QList<remote::PacketField>& fields, const QVariantList& old,
                             const QMap<int, QVariant>& changes);

} // namespace halvex
