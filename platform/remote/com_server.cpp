#include "remote/com_server.h"

#include "os/error.h"
#include "os/program_end.h"
#include "remote/socket_settings.h"

#include <cstdio>

namespace remote {

namespace {

// The switches that ask for the registry alone: the process ends once it is done.
bool endsAfterRegistry(StartMode mode) {
    return mode == StartMode::RegisterServer || mode == StartMode::UnregisterServer;
}

} // namespace

bool StartOutcome::reportAndEnd() const {
    if (!message.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(message));
    return endProcess;
}

ComServer::ComServer(const TypeLibraryInfo& contract, ClassRegistration registration,
                     ObjectCreator create, QObject* parent)
    : QObject(parent)
    , contract_(contract)
    , registration_(std::move(registration))
    , create_(std::move(create)) {
    if (registration_.factorySocket.isEmpty())
        registration_.factorySocket = ClassRegistry::defaultFactorySocket(contract_.coclass.progId);
}

ComServer::~ComServer() = default;

StartOutcome ComServer::initialize(const QStringList& arguments) {
    mode_ = startModeOf(arguments);
    try {
        if (mode_ == StartMode::UnregisterServer)
            ClassRegistry::unregisterClass(contract_, registration_);
        else
            ClassRegistry::registerClass(contract_, registration_);
    } catch (const os::Error& error) {
        // Without a switch, a registry that cannot be written leaves the server unregistered.
        if (endsAfterRegistry(mode_))
            return {true, 1, error.message()};
    }
    if (endsAfterRegistry(mode_))
        return {true, 0, {}};
    return {};
}

StartOutcome ComServer::offerClassFactory() {
    try {
        return offerClassFactory(FactoryOptions::from(SocketSettings::fromInstallSettings()));
    } catch (const os::Error& error) {
        return notOffered(error.message());
    }
}

StartOutcome ComServer::offerClassFactory(const FactoryOptions& options) {
    auto factory =
        std::make_unique<ClassFactory>(contract_, registration_.factorySocket, create_, options);
    try {
        factory->start();
    } catch (const os::Error& error) {
        return notOffered(error.message());
    }
    factory_ = std::move(factory);
    if (mode_ == StartMode::Automation)
        connect(factory_.get(), &ClassFactory::allReleased, this, &ComServer::endWhenReleased);
    return {};
}

StartOutcome ComServer::notOffered(const QString& reason) const {
    const QString message =
        QStringLiteral("The class %1 is not offered: %2").arg(contract_.coclass.progId, reason);
    return {mode_ == StartMode::Automation, 1, message};
}

StartOutcome ComServer::start(const QStringList& arguments) {
    const StartOutcome outcome = initialize(arguments);
    return outcome.endProcess ? outcome : offerClassFactory();
}

void ComServer::endWhenReleased() {
    // The signal was queued: an instance created meanwhile keeps the process running. Closing
    // the factory first means no client is taken on while the process ends; sconn hands a client
    // that arrives now to a new server. The end does not ask the windows: a console window that
    // hides when closed must not keep the process alive.
    if (factory_ && factory_->closeIfIdle())
        os::requestProgramEnd();
}

} // namespace remote
