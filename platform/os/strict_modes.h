// The places that decide what the server runs: the installation settings (they name the update
// certificate and the vendor's address, and so what the server runs as an update), the
// certificate they name, and the program folder. Whoever may write one of them but its owner (or
// root) could make the server run a program of their choice, so the server does not start then,
// as sshd does not with StrictModes. Any thread.
#pragma once

#include <QStringList>
#include <optional>

namespace os {

// Why the first of paths that exists is unsafe: group or others may write it, or it belongs to a
// user other than root and this process's; nullopt when none is. A link is judged by what it
// leads to, and a missing path passes (what it would hold is not used).
std::optional<QString> unsafeStartPlace(const QStringList& paths);

// The places above for this installation: install.ini, the certificate that its
// UpdatePublisherCert names, and the program folder.
QStringList startPlaces();

} // namespace os
