// What client SQL may not do on a connection: reach files other than the database's own (ATTACH,
// VACUUM INTO), reach into the process (fts3_tokenizer, load_extension), set what weakens
// durability or integrity or acts on every session of the process (the pragmas listed in
// docs/engine.md), or change how the database keeps its files. The engine's own statements run
// on connections of their own, without the guard. Used by the thread of its connection.
#pragma once

struct sqlite3;

namespace engine::sqlite {

// What the guard saw a session's statements do to its connection beyond its transactions.
struct ClientGuard {
    // A setting changed (a pragma given a value) or a temporary object created: another session
    // must not get the connection in this state.
    bool connectionChanged = false;
    // A statement changed the database's schema (a table, view, index or trigger), or the
    // connection's temporary one: the session tells whoever reads the schema once the change
    // is committed or rolled back.
    bool schemaChanged = false;
    bool temporarySchemaChanged = false;
    // The program's own administration may set what a client may not (it is never kept).
    bool administration = false;
};

// Guards the client statements on db, noting in guard what they change; guard must outlive its
// use by db's statements.
void guardClientStatements(sqlite3* db, ClientGuard& guard);

} // namespace engine::sqlite
