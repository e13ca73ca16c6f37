// The version document of the vendor web service: fixed character positions, counted from 1, each
// field six characters long. 1-6: the newest server version; 8-13, 15-20, 22-27: the newest client
// version for the client package codes "c", "d" and "a". A document that is too short gives the
// part of a field that is present, possibly nothing. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace webservice {

// The fields of the document that an installation with packageCode uses: the server version,
// and the client version of packageCode, nothing when the code selects no field (only "a", "c"
// and "d" do, the empty code included).
struct VersionFields {
    QString server;
    std::optional<QString> client;
};

// The server field and the client field of packageCode. Throws os::Error naming the field when
// one cannot be a version: a field holds a control character or a line or paragraph break,
// which quillan.ini, the console and the clients would take for the end of the text.
VersionFields versionFieldsOf(const QString& document, const QString& packageCode);

} // namespace webservice
