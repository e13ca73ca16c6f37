// The state of a separate database server that a connection string names, as the console's
// startup needs it. The embedded engine has no separate server: its state is that of its
// instance's service. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace engine {

enum class ServerState {
    Running,  // accepts connections
    Starting, // answers but refuses connections: starting up, shutting down or recovering
    Stopped,  // nothing answers at its address
    Unknown,  // the connection string names no server that could be asked
};

// The server's state, asked within timeoutSeconds; nullopt for the embedded engine.
std::optional<ServerState> separateServerState(const QString& connectionString,
                                               int timeoutSeconds = 5);

} // namespace engine
