#include "remote/tls.h"

#include "os/error.h"
#include "os/thread_annotations.h"
#include "remote/protocol_error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace remote {

namespace {

// OpenSSL's reason for the last failure, with the queue emptied for the next call.
QString lastReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("the connection broke");
    const char* reason = ERR_reason_error_string(code);
    return reason ? QString::fromLatin1(reason) : QStringLiteral("error %1").arg(code, 0, 16);
}

[[noreturn]] void fileFailed(const QString& what, const QString& path) {
    throw os::Error(QStringLiteral("Cannot use %1 %2: %3").arg(what, path, lastReason()));
}

// The key exchange groups, X25519 first: every handshake, a resumed one too, makes a new key
// exchange in the client's first group, and X25519 costs a fraction of the NIST curves (P-384
// about thirty times as much). The NIST curves stay for peers that offer only those. Where a
// group is not available (a FIPS provider has no X25519), the system's list stays.
void preferX25519(SSL_CTX* context) {
    if (SSL_CTX_set1_groups_list(context, "X25519:P-256:P-384:P-521:X448") != 1)
        ERR_clear_error();
}

SSL_CTX* newContext(const SSL_METHOD* method) {
    SSL_CTX* context = SSL_CTX_new(method);
    if (!context)
        throw os::Error(QStringLiteral("Cannot set TLS up: %1").arg(lastReason()));
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    preferX25519(context);
    // Frames carry their length: a connection that ends without close_notify ends between frames
    // (a close) or inside one (a frame cut short), as over clear TCP.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE);
    // Records are read as many at a time as have arrived, not by a header and a body each.
    SSL_CTX_set_read_ahead(context, 1);
    return context;
}

void useCertificate(SSL_CTX* context, const QString& certificate, const QString& key) {
    if (SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(certificate).constData()) !=
        1)
        fileFailed(QStringLiteral("the certificate"), certificate);
    if (SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(key).constData(),
                                    SSL_FILETYPE_PEM) != 1)
        fileFailed(QStringLiteral("the key"), key);
    if (SSL_CTX_check_private_key(context) != 1)
        fileFailed(QStringLiteral("the key"), key + QStringLiteral(" with ") + certificate);
}

void trust(SSL_CTX* context, const QString& ca) {
    if (ca.isEmpty()) {
        SSL_CTX_set_default_verify_paths(context);
        return;
    }
    if (SSL_CTX_load_verify_locations(context, QFile::encodeName(ca).constData(), nullptr) != 1)
        fileFailed(QStringLiteral("the CA certificates"), ca);
}

// The new session a client's handshake (or a TLS 1.3 ticket after it) brings.
int onNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* stream = static_cast<TlsStream*>(SSL_get_app_data(ssl));
    if (!stream)
        return 0;
    stream->keepSession(session);
    return 1; // the session is kept
}

// A socket BIO's write, with MSG_NOSIGNAL: a peer that has gone makes the write fail (EPIPE),
// it does not end the process with SIGPIPE.
int sendWithoutSignal(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data,
                                static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && BIO_sock_should_retry(-1))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

// OpenSSL's socket BIO with the write above; made once, for every connection.
const BIO_METHOD* socketWithoutSignal() {
    static BIO_METHOD* const method = [] {
        const BIO_METHOD* socket = BIO_s_socket();
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                         "socket without SIGPIPE");
        if (!m)
            throw os::Error(QStringLiteral("Cannot set TLS up: %1").arg(lastReason()));
        BIO_meth_set_write(m, &sendWithoutSignal);
        BIO_meth_set_read(m, BIO_meth_get_read(socket));
        BIO_meth_set_puts(m, BIO_meth_get_puts(socket));
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket));
        BIO_meth_set_create(m, BIO_meth_get_create(socket));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket));
        return m;
    }();
    return method;
}

// Before the socket's first read: looks at the peer's first byte (stream: the TlsStream's
// clear-answer flag). A clear frame stops the read, as if nothing had arrived.
long peekFirstByte(BIO* bio, int operation, const char*, size_t, int, long, int result, size_t*) {
    if (operation != BIO_CB_READ)
        return result;
    char first = 1;
    const ssize_t seen =
        ::recv(static_cast<int>(BIO_get_fd(bio, nullptr)), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (seen != 1)
        return result; // nothing yet: the read waits as it would
    auto* clearAnswer = reinterpret_cast<bool*>(BIO_get_callback_arg(bio));
    if (first != 0) {
        BIO_set_callback_ex(bio, nullptr); // TLS it is
        return result;
    }
    *clearAnswer = true;
    BIO_clear_retry_flags(bio);
    BIO_set_retry_read(bio);
    return -1;
}

} // namespace

struct TlsContext::Sessions {
    os::Mutex mutex;
    std::map<QString, SSL_SESSION*> byHost GUARDED_BY(mutex);
};

TlsContext::TlsContext(SSL_CTX* context, bool isServer)
    : context_(context)
    , isServer_(isServer)
    , sessions_(std::make_unique<Sessions>()) {}

TlsContext::~TlsContext() {
    {
        const os::MutexLocker lock(sessions_->mutex);
        for (auto& [host, session] : sessions_->byHost)
            SSL_SESSION_free(session);
    }
    SSL_CTX_free(context_);
}

std::shared_ptr<TlsContext> TlsContext::server(const TlsServerFiles& files) {
    SSL_CTX* context = newContext(TLS_server_method());
    std::shared_ptr<TlsContext> owner(new TlsContext(context, true));
    useCertificate(context, files.certificate, files.key);
    if (!files.clientCa.isEmpty()) {
        trust(context, files.clientCa);
        STACK_OF(X509_NAME)* names =
            SSL_load_client_CA_file(QFile::encodeName(files.clientCa).constData());
        if (names)
            SSL_CTX_set_client_CA_list(context, names);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    // Resumption within the server process, by session tickets under its own key.
    static const unsigned char kIdContext[] = "vevuvevod";
    SSL_CTX_set_session_id_context(context, kIdContext, sizeof kIdContext - 1);
    // A client keeps the newest session only: one ticket per connection does.
    SSL_CTX_set_num_tickets(context, 1);
    // Tickets carry the sessions; a cache here would only grow and be swept.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return owner;
}

std::shared_ptr<TlsContext> TlsContext::client(const TlsClientFiles& files) {
    SSL_CTX* context = newContext(TLS_client_method());
    std::shared_ptr<TlsContext> owner(new TlsContext(context, false));
    trust(context, files.ca);
    if (!files.certificate.isEmpty())
        useCertificate(context, files.certificate,
                       files.key.isEmpty() ? files.certificate : files.key);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &onNewSession);
    // The client ends its connections without close_notify: the server takes the end of the
    // stream for the end of the session (frames carry their length), so the alert would only
    // cost a record and a write per session. The session stays resumable all the same.
    SSL_CTX_set_quiet_shutdown(context, 1);
    return owner;
}

SSL_SESSION* TlsContext::takeSession(const QString& host) {
    const os::MutexLocker lock(sessions_->mutex);
    const auto found = sessions_->byHost.find(host);
    if (found == sessions_->byHost.end())
        return nullptr;
    SSL_SESSION* session = found->second;
    sessions_->byHost.erase(found);
    return session;
}

void TlsContext::keepSession(const QString& host, SSL_SESSION* session) {
    const os::MutexLocker lock(sessions_->mutex);
    SSL_SESSION*& kept = sessions_->byHost[host];
    if (kept)
        SSL_SESSION_free(kept);
    kept = session;
}

TlsStream::TlsStream(std::shared_ptr<TlsContext> context, int fd, const QString& serverName)
    : context_(std::move(context))
    , ssl_(SSL_new(context_->get()))
    , host_(serverName) {
    if (!ssl_)
        throw os::Error(QStringLiteral("Cannot set TLS up: %1").arg(lastReason()));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    BIO* bio = BIO_new(socketWithoutSignal());
    if (!bio) {
        SSL_free(ssl_);
        throw os::Error(QStringLiteral("Cannot set TLS up: %1").arg(lastReason()));
    }
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(ssl_, bio, bio);
    if (context_->isServer()) {
        SSL_set_accept_state(ssl_);
        return;
    }
    SSL_set_connect_state(ssl_);
    SSL_set_app_data(ssl_, this);
    const QByteArray name = serverName.toUtf8();
    // A name is checked against the certificate's names and sent as SNI; an address is checked
    // against its addresses, and never sent as SNI.
    X509_VERIFY_PARAM* verify = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(verify, name.constData()) != 1) {
        X509_VERIFY_PARAM_set1_host(verify, name.constData(), 0);
        SSL_set_tlsext_host_name(ssl_, name.constData());
    }
    if (SSL_SESSION* session = context_->takeSession(serverName)) {
        SSL_set_session(ssl_, session);
        SSL_SESSION_free(session);
    }
}

void TlsStream::stopAtClearAnswer() {
    BIO* bio = SSL_get_rbio(ssl_);
    BIO_set_callback_arg(bio, reinterpret_cast<char*>(&clearAnswer_));
    BIO_set_callback_ex(bio, &peekFirstByte);
}

void TlsStream::keepSession(SSL_SESSION* session) {
    context_->keepSession(host_, session);
}

bool TlsStream::resumed() const {
    return SSL_session_reused(ssl_) == 1;
}

bool TlsStream::holdsBytes() const {
    return SSL_has_pending(ssl_) == 1;
}

bool TlsStream::awaitsAnswer() const {
    return wanted_ == POLLIN && BIO_number_written(SSL_get_wbio(ssl_)) > 0;
}

bool TlsStream::clientKnown() const {
    return (SSL_get_verify_mode(ssl_) & SSL_VERIFY_PEER) == 0 || resumed();
}

QString TlsStream::keyExchangeGroup() const {
    const int group = static_cast<int>(SSL_get_negotiated_group(ssl_));
    const char* name = group != 0 ? SSL_group_to_name(ssl_, group) : nullptr;
    return name ? QString::fromLatin1(name) : QString();
}

TlsStream::~TlsStream() {
    // A connection that ends with close_notify (or a quiet shutdown, the client's) keeps its
    // session resumable; one attempt, as the connection closes anyway. Never after a failure,
    // where OpenSSL forbids it.
    if (!failed_ && SSL_is_init_finished(ssl_)) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    SSL_free(ssl_);
}

qsizetype TlsStream::waitOrFail(int result, const char* what) {
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        wanted_ = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        errno = EAGAIN;
        return -1;
    }
    if (error == SSL_ERROR_ZERO_RETURN)
        return 0;
    failed_ = true;
    QString reason = lastReason();
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK)
        reason += QStringLiteral(" (%1)").arg(
            QString::fromLatin1(X509_verify_cert_error_string(verified)));
    if (error == SSL_ERROR_SYSCALL && errno != 0 && reason == u"the connection broke")
        reason = QString::fromLocal8Bit(std::strerror(errno));
    throw ConnectionError(QStringLiteral("TLS %1 failed: %2").arg(QLatin1String(what), reason));
}

bool TlsStream::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1)
        return true;
    if (waitOrFail(result, "handshake") == 0)
        throw ConnectionError(
            QStringLiteral("TLS handshake failed: the peer closed the connection"));
    return false;
}

qsizetype TlsStream::read(char* into, qsizetype size) {
    ERR_clear_error();
    size_t done = 0;
    const int result = SSL_read_ex(ssl_, into, static_cast<size_t>(size), &done);
    if (result == 1)
        return static_cast<qsizetype>(done);
    return waitOrFail(result, "read");
}

qsizetype TlsStream::write(const char* from, qsizetype size) {
    ERR_clear_error();
    size_t done = 0;
    const int result = SSL_write_ex(ssl_, from, static_cast<size_t>(size), &done);
    if (result == 1)
        return static_cast<qsizetype>(done);
    return waitOrFail(result, "write");
}

} // namespace remote
