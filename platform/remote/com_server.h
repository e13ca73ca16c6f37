// The start-up of the server program as a server of one remotely created class: the command-line
// switches, the class's registration, and offering its class factory; in automation mode the
// process ends when the last instance is released. Main thread, before the main window exists.
#pragma once

#include "remote/class_factory.h"
#include "remote/class_registry.h"
#include "remote/start_mode.h"

#include <QObject>
#include <memory>

namespace remote {

// What main does next.
struct StartOutcome {
    bool endProcess = false;
    int exitCode = 0;
    QString message; // for standard error; empty when there is nothing to say

    // Writes the message, if any, to standard error; tells whether the process is to end.
    bool reportAndEnd() const;
};

class ComServer : public QObject {
    Q_OBJECT

public:
    // contract: the class's type information (static); registration: its registry values and
    // hook; create: builds one server object, on the connection's thread.
    ComServer(const TypeLibraryInfo& contract, ClassRegistration registration, ObjectCreator create,
              QObject* parent = nullptr);
    ~ComServer() override;

    // Handles the switches. -regserver / -unregserver: register or unregister, then end (exit
    // code 1 with the error's message when that fails). Otherwise registers silently, ignoring
    // failures, and the start goes on.
    StartOutcome initialize(const QStringList& arguments);
    // Offers the class factory, with the socket settings of the installation (or these).
    // A failure is reported in the outcome; in automation mode it ends the process, otherwise the
    // server runs without offering the class.
    StartOutcome offerClassFactory();
    StartOutcome offerClassFactory(const FactoryOptions& options);
    // Both in turn: the switches, then the class factory unless the process is to end.
    StartOutcome start(const QStringList& arguments);

    StartMode mode() const { return mode_; }
    // The factory once offered, else null. Connect to its signals (creationFailed) here.
    ClassFactory* factory() const { return factory_.get(); }

private:
    void endWhenReleased();
    StartOutcome notOffered(const QString& reason) const;

    const TypeLibraryInfo& contract_;
    ClassRegistration registration_;
    ObjectCreator create_;
    StartMode mode_ = StartMode::Normal;
    std::unique_ptr<ClassFactory> factory_;
};

} // namespace remote
