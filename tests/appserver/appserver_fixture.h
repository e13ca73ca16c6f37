// A running data module for tests: a temporary system root with the engine instance and the
// database Orsel_Person, a program folder whose quillan.ini names it, the console state, and a
// real class factory serving THalvexServer to clients that connect over loopback TCP, their
// connections handed over as sconn hands them. Used by the test's thread.
#pragma once

#include "appserver/Halvex_Server_TLB.h"
#include "appserver/console_report.h"
#include "appserver/untRDM.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine_fixture.h"
#include "halvex_client.h"
#include "os/ini_file.h"
#include "os/system_root.h"
#include "recorded_lines.h"
#include "remote/app_server_interface.h"
#include "remote/class_factory.h"
#include "remote/sockets.h"
#include "sconn_hand_over.h"
#include "state/config.h"
#include "state/console_state.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <future>

class AppServerFixture {
public:
    // Fails the test when the engine or the program folder cannot be made (see test_support.h).
    AppServerFixture() {
        if (!engine_.isValid())
            return;
        if (!program_.isValid()) {
            test_support::fail(u"Cannot make a program folder: "_qs + program_.errorString());
            return;
        }
        EngineFixture::execute(QStringLiteral("master"),
                               QStringLiteral("CREATE DATABASE Orsel_Person"));
        config().write(Config::kConnStr, databaseConnStr());
        QObject::connect(
            &console_, &ConsoleState::logLineAppended, &console_,
            [this](const QString& line) { log_.add(line); }, Qt::DirectConnection);
        QObject::connect(
            &console_, &ConsoleState::databaseLabelChanged, &console_,
            [this](const QString& text) { labels_.add(text); }, Qt::DirectConnection);
        listener_ = remote::sockets::listenTcp(QStringLiteral("127.0.0.1"), 0, 64);
        factory_ = std::make_unique<remote::ClassFactory>(
            Halvex_Server_TLB::typeLibrary(), program_.filePath(QStringLiteral("factory.sock")),
            [this] { return std::make_unique<appserver::THalvexServer>(report_, config()); },
            remote::FactoryOptions{});
        factory_->start();
    }

    bool isValid() const { return factory_ != nullptr; }

    // The dialect of the statements of the clients that connect from now on (install.ini's
    // ClientSqlDialect).
    static void setClientSqlDialect(const QString& dialect) {
        QDir().mkpath(QFileInfo(os::SystemRoot::installSettingsFile()).path());
        os::IniFile(os::SystemRoot::installSettingsFile())
            .write(QStringLiteral("Install"), QStringLiteral("ClientSqlDialect"), dialect);
    }

    static QString databaseConnStr() {
        return EngineFixture::connectionString(QStringLiteral("Orsel_Person"));
    }
    Config config() const {
        return Config(program_.path(), os::InstallSettings(), os::DataProtection());
    }
    ConsoleState& console() { return console_; }
    remote::ClassFactory& factory() { return *factory_; }
    EngineFixture& engine() { return engine_; }
    QStringList log() const { return log_.lines(); }
    QStringList labels() const { return labels_.lines(); }

    // Runs statements in Orsel_Person through a connection of its own.
    static void execute(const QString& sql, const QVariantList& parameters = {}) {
        EngineFixture::execute(QStringLiteral("Orsel_Person"), sql, parameters);
    }

    // A client whose connection reached the factory exactly as sconn passes it on.
    std::unique_ptr<halvex::HalvexClient> connect() {
        auto client = std::make_unique<halvex::HalvexClient>();
        auto opened = std::async(std::launch::async, [&client, port = listenerPort()] {
            client->connectTo(QStringLiteral("127.0.0.1"), port);
        });
        if (!handOverLikeSconn(listener_.get(), factory_->socketPath()))
            return nullptr;
        opened.get();
        return client;
    }

private:
    quint16 listenerPort() const { return remote::sockets::localPort(listener_.get()); }

    EngineFixture engine_;
    QTemporaryDir program_;
    ConsoleState console_;
    appserver::ConsoleReport report_{console_};
    RecordedLines log_;
    RecordedLines labels_;
    os::posix::UniqueFd listener_;
    std::unique_ptr<remote::ClassFactory> factory_;
};
