#include "engine/tsql/batch_options.h"

#include <QHash>
#include <QSet>

namespace tsql {
namespace {

// ON/OFF options: which of the two values answers as the server does.
enum class Accepts { On, Off, Both };

const QHash<QString, Accepts>& switches() {
    static const QHash<QString, Accepts> options = {
        {u"ANSI_NULLS"_qs, Accepts::On},
        {u"ANSI_NULL_DFLT_ON"_qs, Accepts::On},
        {u"ANSI_NULL_DFLT_OFF"_qs, Accepts::Off},
        {u"ANSI_PADDING"_qs, Accepts::On},
        {u"ANSI_WARNINGS"_qs, Accepts::On},
        {u"ARITHABORT"_qs, Accepts::Both},
        {u"ARITHIGNORE"_qs, Accepts::Off},
        {u"CONCAT_NULL_YIELDS_NULL"_qs, Accepts::On},
        {u"CURSOR_CLOSE_ON_COMMIT"_qs, Accepts::Both},
        {u"FMTONLY"_qs, Accepts::Off},
        {u"FORCEPLAN"_qs, Accepts::Both},
        {u"IMPLICIT_TRANSACTIONS"_qs, Accepts::Off},
        {u"NOEXEC"_qs, Accepts::Off},
        {u"NUMERIC_ROUNDABORT"_qs, Accepts::Off},
        {u"PARSEONLY"_qs, Accepts::Off},
        {u"QUOTED_IDENTIFIER"_qs, Accepts::On},
        {u"REMOTE_PROC_TRANSACTIONS"_qs, Accepts::Off},
        {u"SHOWPLAN_ALL"_qs, Accepts::Off},
        {u"SHOWPLAN_TEXT"_qs, Accepts::Off},
        {u"STATISTICS"_qs, Accepts::Off},
    };
    return options;
}

// Options with other values: the values accepted; an empty set accepts any.
const QHash<QString, QSet<QString>>& valued() {
    static const QHash<QString, QSet<QString>> options = {
        {u"DATEFORMAT"_qs, {u"MDY"_qs, u"YMD"_qs}},
        {u"DATEFIRST"_qs, {u"7"_qs}},
        {u"LANGUAGE"_qs, {u"US_ENGLISH"_qs, u"ENGLISH"_qs}},
        {u"ROWCOUNT"_qs, {u"0"_qs}},
        {u"TEXTSIZE"_qs, {u"0"_qs, u"-1"_qs, u"2147483647"_qs}},
        {u"LOCK_TIMEOUT"_qs, {}},
        {u"DEADLOCK_PRIORITY"_qs, {}},
        {u"TRANSACTION"_qs, {}},
        {u"QUERY_GOVERNOR_COST_LIMIT"_qs, {}},
    };
    return options;
}

} // namespace

OptionMeaning optionMeaning(const QString& name, const QString& value, std::optional<bool> on) {
    if (name == u"NOCOUNT" && on)
        return OptionMeaning::NoCount;
    if (name == u"XACT_ABORT" && on)
        return OptionMeaning::XactAbort;
    if (const auto s = switches().constFind(name); s != switches().cend()) {
        if (!on)
            return OptionMeaning::Refused;
        const bool accepted = s.value() == Accepts::Both || (s.value() == Accepts::On) == *on;
        return accepted ? OptionMeaning::Accepted : OptionMeaning::Refused;
    }
    if (const auto v = valued().constFind(name); v != valued().cend())
        return v.value().isEmpty() || v.value().contains(value) ? OptionMeaning::Accepted
                                                                : OptionMeaning::Refused;
    return OptionMeaning::Refused;
}

} // namespace tsql
