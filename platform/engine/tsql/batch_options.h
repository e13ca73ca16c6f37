// What the SET options that clients send mean here: those the server honours, those that change
// nothing it answers (accepted), and those that would change answers in ways it does not follow
// (refused, so that no answer is silently wrong). Any thread.
#pragma once

#include <QString>
#include <optional>

namespace tsql {

enum class OptionMeaning { Accepted, Refused, NoCount, XactAbort };

// The meaning of SET name value; on is the value read as ON or OFF, when it is either.
OptionMeaning optionMeaning(const QString& name, const QString& value, std::optional<bool> on);

} // namespace tsql
