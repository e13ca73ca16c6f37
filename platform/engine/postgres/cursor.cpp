#include "engine/postgres/cursor.h"

#include "engine/engine_error.h"
#include "engine/postgres/number_text.h"
#include "engine/postgres/zoned_time.h"

#include <utility>

namespace engine::postgres {
namespace {

[[noreturn]] void failReleased() {
    throw EngineError(ErrorCode::ServiceStopped,
                      QStringLiteral("The connection to the PostgreSQL server was closed."));
}

// Expects a hexadecimal digit. The bit 0x20 folds capitals to small letters: 'B' (0x42) becomes
// 'b' (0x62), which gives 1 + 10 = 11.
int hexDigit(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// bytea's text form "\x0a1b..." decoded into out.
void decodeBytea(const char* text, int length, QByteArray& out) {
    if (length < 2 || text[0] != '\\' || text[1] != 'x') {
        out = QByteArray(text, length);
        return;
    }
    // Two digits make one byte: "\x0a1b" has length 6, so out gets (6 - 2) / 2 = 2 bytes, read
    // from positions 2-3 and 4-5.
    out.resize((length - 2) / 2);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(hexDigit(text[2 + 2 * i]) << 4 | hexDigit(text[3 + 2 * i]));
}

// A null has no bytes: only an empty value needs the question whether it is null.
bool isNull(const PGresult* row, int column, int length) {
    return length == 0 && PQgetisnull(row, 0, column);
}

} // namespace

Cursor::Cursor(std::shared_ptr<Link> link, QByteArray name, const StatementText& statement,
               TableCatalog& tables)
    : link_(std::move(link))
    , name_(std::move(name)) {
    link_->sendPrepare(name_, statement.sql.toUtf8());
    link_->only();
    link_->sendDescribe(name_);
    const Result description = link_->only();
    parameterCount_ = PQnparams(description.get());
    Description d = tables.describe(*link_, description.get());
    fields_ = std::move(d.fields);
    forms_ = std::move(d.forms);
    binaryForms_ = std::move(d.binaryForms);
    parameters_ = Parameters({}, parameterCount_);
}

Cursor::~Cursor() {
    if (!link_)
        return;
    // The link is shared, so rows still under way are read off before others use it.
    if (active_) {
        try {
            link_->drain();
        } catch (const EngineError&) {
            return; // the connection was lost: its statements went with it
        }
    }
    link_->forget(name_);
}

void Cursor::release() {
    link_.reset();
    released_ = true;
    active_ = false;
}

Link& Cursor::link() {
    if (!link_)
        failReleased();
    return *link_;
}

// The rest of a result that was begun is read and dropped: cancelling it instead could undo the
// changes of a statement that returns rows.
void Cursor::rewind() {
    // The flag is cleared before draining, so a drain that throws is not tried again by the
    // destructor.
    if (std::exchange(active_, false) && link_)
        link_->drain();
}

void Cursor::bind(const QVariantList& values) {
    // Without this the next fetch would go on with rows of the old values.
    rewind();
    parameters_ = Parameters(values, parameterCount_);
}

qint64 Cursor::run() {
    Link& l = link();
    l.sendPrepared(name_, parameters_, Link::Rows::Discarded);
    return l.finish().changedRows;
}

void Cursor::fetch(detail::Session&, qsizetype maxRows) {
    Link& l = link();
    if (!active_) {
        rows_.clear(static_cast<int>(fields_.size()));
        l.sendPrepared(name_, parameters_,
                       binaryForms_.isEmpty() ? Link::Rows::Text : Link::Rows::Binary);
        active_ = true;
    }
    for (qsizetype n = 0; maxRows < 0 || n < maxRows;) {
        const Result result = l.next();
        if (!result) {
            active_ = false;
            return;
        }
        switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE:
            appendRowOrGiveUp(result.get());
            ++n;
            break;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
            break;
        default:
            active_ = false;
            l.fail(result.get());
        }
    }
}

// A value that cannot be read fails the statement: the rest of the result is dropped, and so are
// the rows read so far.
void Cursor::appendRowOrGiveUp(const PGresult* row) {
    try {
        if (binaryForms_.isEmpty())
            appendRow(row);
        else
            appendBinaryRow(row);
    } catch (const EngineError&) {
        active_ = false;
        link().drain();
        rows_.clear(static_cast<int>(fields_.size()));
        throw;
    }
}

void Cursor::appendRow(const PGresult* row) {
    for (int c = 0; c < rows_.columnCount(); ++c) {
        const int length = PQgetlength(row, 0, c);
        if (isNull(row, c, length)) {
            rows_.appendNull();
            continue;
        }
        const char* text = PQgetvalue(row, 0, c);
        switch (forms_[c]) {
        case ValueForm::Integer:
            rows_.appendInteger(numberInText<qint64>(text, length));
            break;
        case ValueForm::Float:
            rows_.appendFloat(numberInText<double>(text, length));
            break;
        case ValueForm::Boolean:
            rows_.appendInteger(text[0] == 't' ? 1 : 0);
            break;
        case ValueForm::Blob:
            decodeBytea(text, length, bytes_);
            rows_.appendBytes(ValueView::Kind::Blob, bytes_.constData(), bytes_.size());
            break;
        case ValueForm::Text:
            rows_.appendBytes(ValueView::Kind::Text, text, length);
            break;
        case ValueForm::ZonedDateTime:
            bytes_ = localDateTimeText(text, length);
            rows_.appendBytes(ValueView::Kind::Text, bytes_.constData(), bytes_.size());
            break;
        }
    }
    rows_.endRow();
}

void Cursor::appendBinaryRow(const PGresult* row) {
    for (int c = 0; c < rows_.columnCount(); ++c) {
        const int length = PQgetlength(row, 0, c);
        if (isNull(row, c, length))
            rows_.appendNull();
        else
            appendBinary(rows_, binaryForms_[c], PQgetvalue(row, 0, c), length);
    }
    rows_.endRow();
}

} // namespace engine::postgres
