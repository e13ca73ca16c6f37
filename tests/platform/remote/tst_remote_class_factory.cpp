// The class factory's side of the hand-over, in this process with real sockets: the test accepts
// clients over loopback TCP and hands them over as sconn does. Every hand-over that the factory
// takes on is acknowledged, a refusal included; a factory with a live instance stays open; a
// closed factory declines a hand-over, and the client stays the sender's to hand to the next one.
#include "echo_contract.h"
#include "echo_object.h"
#include "remote/class_factory.h"
#include "remote/client_channel.h"
#include "remote/fd_passing.h"
#include "remote/sockets.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>

namespace {

// Far above the factory's immediate answer; reached only if it never answers.
constexpr int kAcknowledgementTimeoutMs = 10000;
constexpr quint64 kOpenId = 41;

// One client on its way in: connected over loopback TCP with its open request sent, and its
// connection accepted and its first message read by the test, as sconn does.
class Arrival {
public:
    explicit Arrival(int listener) {
        client_.connectTo(QStringLiteral("127.0.0.1"), remote::sockets::localPort(listener));
        remote::MessageEncoder encoder(1024);
        const QByteArrayView open = encoder.open(kOpenId, QLatin1String(echo::kProgId));
        if (::send(client_.fd(), open.data(), size_t(open.size()), MSG_NOSIGNAL) != open.size())
            throw os::Error(QStringLiteral("The open request was not sent"));
        accepted_ = os::posix::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted_.valid())
            throw os::Error(QStringLiteral("The client's connection was not accepted"));
        remote::FrameChannel channel(accepted_.get(), {}, false);
        QByteArrayView first;
        if (!channel.readFrame(first))
            throw os::Error(QStringLiteral("The client sent no open request"));
        first_ = first.toByteArray();
    }
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;

    remote::HandOverResult offerThrough(int factoryFd) {
        return remote::offerConnection(factoryFd, accepted_.get(), first_,
                                       kAcknowledgementTimeoutMs);
    }
    remote::HandOverResult offerTo(const remote::ClassFactory& factory) {
        const os::posix::UniqueFd connection = remote::sockets::connectUnix(factory.socketPath());
        if (!connection.valid())
            return remote::HandOverResult::Declined;
        return offerThrough(connection.get());
    }
    // The answer to the open request: the class's ProgID, or the error's message. An answer
    // with another id than the request's is one to another request.
    QString answer() {
        remote::FrameChannel channel(client_.fd(), {});
        QByteArrayView payload;
        if (!channel.readFrame(payload))
            return QStringLiteral("(closed)");
        const remote::AnswerView answer = remote::decodeAnswer(payload, {});
        if (answer.id != kOpenId)
            return QStringLiteral("(answer to request %1)").arg(answer.id);
        if (answer.type == remote::MessageType::Error)
            return answer.failure.message;
        return remote::decodeValue(answer.result, {}).toMap().value(u"class"_qs).toString();
    }
    remote::ClientChannel& client() { return client_; }

private:
    remote::ClientChannel client_;
    os::posix::UniqueFd accepted_;
    QByteArray first_;
};

} // namespace

class TestRemoteClassFactory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handOverAcknowledged_data();
    void handOverAcknowledged();
    void liveInstanceKeepsFactoryOpen();
    void closedFactoryDeclinesHandOver();

private:
    std::unique_ptr<remote::ClassFactory> startFactory(remote::FactoryOptions options = {}) const;
    QString socketPath() const { return dir_->filePath(QStringLiteral("factory.sock")); }

    std::unique_ptr<QTemporaryDir> dir_;
    os::posix::UniqueFd listener_;
};

void TestRemoteClassFactory::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    listener_ = remote::sockets::listenTcp(QStringLiteral("127.0.0.1"), 0, 16);
}

void TestRemoteClassFactory::cleanup() {
    listener_.reset();
    dir_.reset();
}

std::unique_ptr<remote::ClassFactory>
TestRemoteClassFactory::startFactory(remote::FactoryOptions options) const {
    auto factory = std::make_unique<remote::ClassFactory>(
        echo::library(), socketPath(), [] { return std::make_unique<echo::EchoObject>(); },
        options);
    factory->start();
    return factory;
}

void TestRemoteClassFactory::handOverAcknowledged_data() {
    QTest::addColumn<int>("maxPerAddress");
    QTest::addColumn<QString>("secondAnswer");
    QTest::newRow("admitted") << 0 << QString::fromLatin1(echo::kProgId);
    QTest::newRow("refused: the client has its answer, to its request")
        << 1 << QStringLiteral("Too many connections");
}

void TestRemoteClassFactory::handOverAcknowledged() {
    QFETCH(int, maxPerAddress);
    QFETCH(QString, secondAnswer);
    remote::FactoryOptions options;
    options.maxPerAddress = maxPerAddress;
    const auto factory = startFactory(options);

    Arrival first(listener_.get());
    QCOMPARE(first.offerTo(*factory), remote::HandOverResult::Taken);
    QCOMPARE(first.answer(), QLatin1String(echo::kProgId));
    Arrival second(listener_.get());
    QCOMPARE(second.offerTo(*factory), remote::HandOverResult::Taken);
    QCOMPARE(second.answer(), secondAnswer);
}

void TestRemoteClassFactory::liveInstanceKeepsFactoryOpen() {
    const auto factory = startFactory();
    Arrival first(listener_.get());
    QCOMPARE(first.offerTo(*factory), remote::HandOverResult::Taken);
    QCOMPARE(first.answer(), QLatin1String(echo::kProgId));

    QVERIFY(!factory->closeIfIdle());
    // Still taking clients on.
    Arrival second(listener_.get());
    QCOMPARE(second.offerTo(*factory), remote::HandOverResult::Taken);
    QCOMPARE(second.answer(), QLatin1String(echo::kProgId));
    QCOMPARE(second.client().call(echo::Dispid::Echo, {qint64(7)}).result, QVariant(qint64(7)));

    first.client().close();
    QTRY_COMPARE(factory->liveInstances(), 1);
    QVERIFY(!factory->closeIfIdle());
    second.client().close();
    QTRY_COMPARE(factory->liveInstances(), 0);
    QVERIFY(factory->closeIfIdle());
    QVERIFY(!QFile::exists(factory->socketPath()));
}

void TestRemoteClassFactory::closedFactoryDeclinesHandOver() {
    const auto ending = startFactory();
    Arrival arrival(listener_.get());
    // Connected before the factory closes, handed over after: the race of a client that reaches
    // a server while it ends.
    const os::posix::UniqueFd early = remote::sockets::connectUnix(ending->socketPath());
    QVERIFY(early.valid());
    QVERIFY(ending->closeIfIdle());
    QVERIFY(!remote::sockets::connectUnix(ending->socketPath()).valid());
    QCOMPARE(arrival.offerThrough(early.get()), remote::HandOverResult::Declined);
    QCOMPARE(ending->liveInstances(), 0);

    // The client is still the sender's: the next server serves it.
    const auto next = startFactory();
    QCOMPARE(arrival.offerTo(*next), remote::HandOverResult::Taken);
    QCOMPARE(arrival.answer(), QLatin1String(echo::kProgId));
    QCOMPARE(arrival.client()
                 .call(echo::Dispid::Concat, {QStringLiteral("a"), QStringLiteral("b")})
                 .result,
             QVariant(QStringLiteral("ab")));
    QCOMPARE(next->liveInstances(), 1);
}

QTEST_GUILESS_MAIN(TestRemoteClassFactory)
#include "tst_remote_class_factory.moc"
