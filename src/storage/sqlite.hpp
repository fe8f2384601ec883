// Owners for SQLite handles and the few calls the store makes through them.
// Every failure reads the connection's own message at once, while the
// caller still holds the store's lock, so the text belongs to this call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <initializer_list>
#include <string_view>
#include <variant>

#include <sqlite3.h>

#include "support/result.hpp"

namespace torvane::storage::sqlite {

struct CloseConnection {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Opens read-write, creating the file when missing, URI names allowed and
// without SQLite's own mutex (the store's mutex serializes every use).
Result<Connection> open(const std::string& path);

// Prepares the first statement of `sql`; `rest` (when given) receives what
// follows it.
Result<Statement> prepare(sqlite3* connection, std::string_view sql,
                          std::string_view* rest = nullptr);

// Runs each statement of `sql` in turn, discarding their rows.
Result<void> execute_batch(sqlite3* connection, std::string_view sql);

Result<void> bind(sqlite3* connection, sqlite3_stmt* statement, int index, std::string_view text);
Result<void> bind(sqlite3* connection, sqlite3_stmt* statement, int index, std::int64_t number);

// One step: true when a row is ready, false when the statement is done.
Result<bool> step(sqlite3* connection, sqlite3_stmt* statement);

// Runs a statement that yields no rows to its end.
Result<void> run_to_end(sqlite3* connection, sqlite3_stmt* statement);

// A statement's parameter: text, or a 64-bit integer.
using Parameter = std::variant<std::string_view, std::int64_t>;

// Prepares `sql` and binds `parameters` to ?1, ?2, ... in order.
Result<Statement> prepare_bound(sqlite3* connection, std::string_view sql,
                                std::initializer_list<Parameter> parameters);

// Prepares, binds and runs to its end a statement that yields no rows.
Result<void> execute(sqlite3* connection, std::string_view sql,
                     std::initializer_list<Parameter> parameters = {});

// Prepares, binds and steps a statement, handing each row to
// `on_row(statement)` (which answers Result<void>) while its columns are
// valid; the first failure, of a step or of `on_row`, ends it.
template <typename OnRow>
Result<void> each_row(sqlite3* connection, std::string_view sql,
                      std::initializer_list<Parameter> parameters, OnRow&& on_row) {
  auto statement = prepare_bound(connection, sql, parameters);
  if (!statement) return std::unexpected(std::move(statement).error());
  while (true) {
    auto row = step(connection, statement->get());
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return {};
    if (Result<void> taken = on_row(statement->get()); !taken) return taken;
  }
}

// Column `index` of the current row as text; any other type is an error.
Result<std::string> text_column(sqlite3_stmt* statement, int index);
// The same text in place: valid only until the statement is stepped, reset
// or finalized, so a caller parses it before the next step.
Result<std::string_view> text_column_view(sqlite3_stmt* statement, int index);

// The connection's message for its last failure; a full disk says so, also
// where SQLite reports an I/O error for it.
std::string message(sqlite3* connection);

}  // namespace torvane::storage::sqlite
