// TLS on a client connection with OpenSSL: TLS 1.2 and 1.3 only, the system's default ciphers.
// A context holds the certificates and is shared by the connections; a stream is one connection's
// TLS state on a non-blocking socket. Contexts: any thread; a stream: the one thread that speaks
// on its connection.
#pragma once

#include <QString>
#include <memory>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using SSL_SESSION = struct ssl_session_st;

namespace remote {

// What the server offers: its certificate chain and key (PEM files) and, when client
// certificates are asked for, the CAs (PEM) whose certificates it admits.
struct TlsServerFiles {
    QString certificate;
    QString key;
    QString clientCa; // empty: no client certificates

    bool operator==(const TlsServerFiles&) const = default;
};

// What a client trusts and shows: the CAs that sign the server's certificate (empty: the
// system's), and its own certificate and key when the server asks for one.
struct TlsClientFiles {
    QString ca;
    QString certificate;
    QString key;
};

class TlsContext {
public:
    // Throw os::Error naming the file that cannot be read or does not fit.
    static std::shared_ptr<TlsContext> server(const TlsServerFiles& files);
    static std::shared_ptr<TlsContext> client(const TlsClientFiles& files);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    bool isServer() const { return isServer_; }
    SSL_CTX* get() const { return context_; }
    // Client: the session to resume with host, and the place to keep the next one.
    SSL_SESSION* takeSession(const QString& host);
    void keepSession(const QString& host, SSL_SESSION* session);

private:
    TlsContext(SSL_CTX* context, bool isServer);

    SSL_CTX* context_;
    bool isServer_;
    struct Sessions;
    std::unique_ptr<Sessions> sessions_;
};

// One connection's TLS. The socket is made non-blocking.
class TlsStream {
public:
    // serverName (client only): the name the server's certificate must carry, also sent as SNI.
    TlsStream(std::shared_ptr<TlsContext> context, int fd, const QString& serverName = {});
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // One step of the handshake: true when it is complete; false when it must wait for
    // wantedEvents(). Throws ConnectionError with OpenSSL's reason when it fails.
    bool handshake();
    // As recv()/send(): the bytes moved, 0 for a closed connection (read), or -1 with errno
    // EAGAIN when it must wait for wantedEvents(). Throw ConnectionError for a TLS failure.
    qsizetype read(char* into, qsizetype size);
    qsizetype write(const char* from, qsizetype size);
    // poll() events the last step that returned "wait" waits for.
    short wantedEvents() const { return wanted_; }

    // Client: the handshake stops, without reading it, at a clear frame that the peer sends
    // instead of its first TLS record (a refusal; its first byte is 0, a TLS record's never is).
    // Then handshake() keeps answering "wait" and clearAnswer() is true.
    void stopAtClearAnswer();
    bool clearAnswer() const { return clearAnswer_; }
    // The handshake resumed an earlier session.
    bool resumed() const;
    // Bytes read from the socket are still to be processed: a read may go on without the socket.
    bool holdsBytes() const;
    // The handshake waits for the peer's answer to the flight that this side has sent.
    bool awaitsAnswer() const;
    // Server: the client is as known as the handshake will make it: no certificate is asked for,
    // or it resumes a session (its ticket holds the certificate it showed then).
    bool clientKnown() const;
    // The key exchange group of the handshake by its TLS name ("x25519", "secp384r1"); empty
    // before it.
    QString keyExchangeGroup() const;
    // Client: keeps a session that the server sent, for the next connection to the same host
    // (OpenSSL's callback; the session is the context's from now on).
    void keepSession(SSL_SESSION* session);

private:
    // The result of an SSL call that did not succeed: -1 (wait) or a thrown ConnectionError.
    qsizetype waitOrFail(int result, const char* what);

    std::shared_ptr<TlsContext> context_;
    SSL* ssl_;
    QString host_;
    short wanted_ = 0;
    bool clearAnswer_ = false;
    bool failed_ = false;
};

} // namespace remote
