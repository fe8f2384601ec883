/*
 * Wraps the SQLite C calls the store uses in functions that return Result, reporting each failure
 * through message() so a full disk is named as such. open() makes an owned connection and
 * prepare() an owned statement. prepare_bound() binds positional parameters, and execute() and
 * execute_batch() drive statements through step() until they are done. text_column_view() reads a
 * text column in place, and text_column() copies it so it outlives the next step.
 */
#include "storage/sqlite.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace torvane::storage::sqlite {
namespace {

// Names a column's storage class for the type error in text_column_view; any code other than the
// four listed reads as "Text".
std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_BLOB: return "Blob";
    case SQLITE_NULL: return "Null";
    default: return "Text";
  }
}

}  // namespace

// The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE (778) & 0xff gives 10,
// SQLITE_IOERR.
std::string message(sqlite3* connection) {
  // A write a full disk refused can come back as an I/O error (the shared
  // memory file, say, grows by writing): the cause is then the full disk.
  if ((sqlite3_extended_errcode(connection) & 0xff) == SQLITE_IOERR &&
      sqlite3_system_errno(connection) == ENOSPC) {
    return sqlite3_errstr(SQLITE_FULL);
  }
  return sqlite3_errmsg(connection);
}

Result<Connection> open(const std::string& path) {
  // c_str() would end the path at the NUL and open a shorter path than the one given, so such a
  // path is refused.
  if (const auto nul = path.find('\0'); nul != std::string::npos) {
    return fail(fmt::format("The database path holds a NUL byte at position {}", nul));
  }
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite can return a handle even when opening fails; wrapping it first makes the deleter close
  // it on every return. A null handle means there is no connection to ask, so the code alone gives
  // the message.
  Connection connection(raw);
  if (!connection) return fail(sqlite3_errstr(code));
  if (code != SQLITE_OK) return fail(message(connection.get()));
  sqlite3_extended_result_codes(connection.get(), 1);
  // Waits up to 5000 ms for another connection's lock before a call fails as busy.
  if (sqlite3_busy_timeout(connection.get(), 5000) != SQLITE_OK) {
    return fail(message(connection.get()));
  }
  return connection;
}

Result<Statement> prepare(sqlite3* connection, std::string_view sql, std::string_view* rest) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int code = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw,
                                      &tail);
  Statement statement(raw);
  if (code != SQLITE_OK) return fail(message(connection));
  // tail points into sql just past the first statement, so for "A;B" rest becomes "B".
  if (rest != nullptr) *rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  return statement;
}

Result<void> execute_batch(sqlite3* connection, std::string_view sql) {
  while (!sql.empty()) {
    // rest is written back into sql itself, which is how the loop advances.
    auto statement = prepare(connection, sql, &sql);
    if (!statement) return pass_on(statement);
    // Only white space or a comment was left.
    if (!*statement) break;
    while (true) {
      auto row = step(connection, statement->get());
      if (!row) return pass_on(row);
      if (!*row) break;
    }
  }
  return {};
}

Result<void> bind(sqlite3* connection, sqlite3_stmt* statement, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end right after the
  // bind.
  if (sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return fail(message(connection));
  }
  return {};
}

Result<void> bind(sqlite3* connection, sqlite3_stmt* statement, int index, std::int64_t number) {
  if (sqlite3_bind_int64(statement, index, number) != SQLITE_OK) return fail(message(connection));
  return {};
}

Result<bool> step(sqlite3* connection, sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Any other code, such as busy after the timeout, becomes a failure.
  return fail(message(connection));
}

Result<void> run_to_end(sqlite3* connection, sqlite3_stmt* statement) {
  while (true) {
    auto row = step(connection, statement);
    if (!row) return pass_on(row);
    if (!*row) return {};
  }
}

Result<Statement> prepare_bound(sqlite3* connection, std::string_view sql,
                                std::initializer_list<Parameter> parameters) {
  auto statement = prepare(connection, sql);
  if (!statement) return pass_on(statement);
  // Parameters are numbered from 1, matching ?1, ?2 in the SQL.
  int index = 1;
  for (const Parameter& parameter : parameters) {
    // std::visit picks the bind overload matching the alternative the variant holds.
    auto bound = std::visit(
        [&](auto value) { return bind(connection, statement->get(), index, value); }, parameter);
    if (!bound) return pass_on(bound);
    ++index;
  }
  return statement;
}

Result<void> execute(sqlite3* connection, std::string_view sql,
                     std::initializer_list<Parameter> parameters) {
  auto statement = prepare_bound(connection, sql, parameters);
  if (!statement) return pass_on(statement);
  return run_to_end(connection, statement->get());
}

Result<std::string_view> text_column_view(sqlite3_stmt* statement, int index) {
  const int type = sqlite3_column_type(statement, index);
  if (type != SQLITE_TEXT) {
    const char* name = sqlite3_column_name(statement, index);
    return fail(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type),
                            index, name != nullptr ? name : ""));
  }
  // The text is fetched before its byte count, so the count measures that text. A null pointer for
  // a text column means allocation failed.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  const int size = sqlite3_column_bytes(statement, index);
  if (text == nullptr) return fail(sqlite3_errstr(SQLITE_NOMEM));
  return std::string_view(text, static_cast<std::size_t>(size));
}

Result<std::string> text_column(sqlite3_stmt* statement, int index) {
  auto text = text_column_view(statement, index);
  if (!text) return pass_on(text);
  return std::string(*text);
}

}  // namespace torvane::storage::sqlite
