// The version document of the vendor web service: fixed character positions, counted from 1, each
// field six characters long. 1-6: the newest server version; 8-13, 15-20, 22-27: the newest client
// version for the client package codes "c", "d" and "a". A document that is too short gives the
// part of a field that is present, possibly nothing. Any thread.
#pragma once

#include <QString>
#include <optional>

namespace webservice {

QString serverVersionOf(const QString& document);

// The client version for packageCode; nothing when the code selects no field (only "a", "c" and
// "d" do, the empty code included).
std::optional<QString> clientVersionOf(const QString& document, const QString& packageCode);

} // namespace webservice
