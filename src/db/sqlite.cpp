/*
 * Wraps SQLite's C handles in movable owners and copies result rows out, so that a row outlives
 * the statement it came from. A connection prepares statements; a statement is bound, then
 * stepped, and its current row is read after a step that returned true. A failed bind is
 * remembered and reported by the next step, which lets bind calls be chained without checks.
 * Failures come back as results carrying SQLite's code and message.
 */
#include "db/sqlite.hpp"

#include <fmt/format.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

namespace ql::db {

namespace {
// How often a statement is prepared or started again after another
// connection changed the schema under it.
constexpr int kSchemaRetries = 10;
}  // namespace

// ---- Row ----

const Value* Row::find(std::string_view column) const {
  if (!names_) return nullptr;
  // Names are compared exactly, including letter case, and the first of two equally named columns
  // wins. Names and values share one index.
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == column) return &values_[i];
  }
  return nullptr;
}

std::optional<std::string> Row::text(std::string_view column) const {
  const Value* v = find(column);
  if (!v) return std::nullopt;
  // Nothing is converted: a missing column, a NULL and a number all give none. Use is_null to tell
  // a NULL from a missing column.
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> Row::integer(std::string_view column) const {
  const Value* v = find(column);
  if (!v) return std::nullopt;
  // A column stored as REAL gives none even when its value is whole, such as 3.0.
  if (const auto* i = std::get_if<std::int64_t>(v)) return *i;
  return std::nullopt;
}

bool Row::is_null(std::string_view column) const {
  const Value* v = find(column);
  // False for a column the row does not have, so true means the column was selected and holds
  // NULL.
  return v && std::holds_alternative<Null>(*v);
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& file, OpenFlags flags) {
  sqlite3* db = nullptr;
  // The pool hands a connection to one thread at a time, so SQLite's own
  // per-connection mutex is not needed.
  int mode = SQLITE_OPEN_NOMUTEX;
  // Read-only wins: the create flag has no effect with it.
  if (flags.read_only) {
    mode |= SQLITE_OPEN_READONLY;
  } else {
    mode |= SQLITE_OPEN_READWRITE;
    if (flags.create) mode |= SQLITE_OPEN_CREATE;
  }
  const int rc = sqlite3_open_v2(file.c_str(), &db, mode, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message is copied from it
    // before the close, which is needed on this path too. The handle is null only when it could
    // not be allocated, and closing null does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(fmt::format("error returned from database: ({}) {}", rc, message));
  }
  // From here on, error codes carry detail in their upper bits. Code that compares one with a
  // primary code such as SQLITE_BUSY must mask it with 0xFF first.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

// The source is left with a null handle, so its destructor closes nothing.
Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  // Without this test, assigning a connection to itself would close its own handle.
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // close_v2 defers the close until the last statement is finalised, so a
  // statement that outlives its connection by mistake cannot crash.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Result<void> Connection::execute_script(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise, hence the copy.
  std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // SQLite allocates this message, so it is copied and then freed. Statements before the failing
    // one stay applied unless the script or the caller opened a transaction.
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(fmt::format("error returned from database: ({}) {}", rc, message));
  }
  return {};
}

// Takes one statement per call, as SQLite compiles only the first in the text; a sequence belongs
// in execute_script. The length is passed along, so no terminating NUL is needed.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // SQLite retries a prepare once when another connection changed the
  // schema meanwhile; a repair that drops and recreates the index while
  // writers run can change it again during that retry, and the statement
  // then fails as if its table were missing. Nothing ran: try again.
  int rc = SQLITE_SCHEMA;
  // rc starts as SQLITE_SCHEMA so that the loop runs at least once; any other result, good or bad,
  // ends it.
  for (int attempt = 0; rc == SQLITE_SCHEMA && attempt < kSchemaRetries; ++attempt)
    rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    return fail(fmt::format("error returned from database: ({}) {}", rc, sqlite3_errmsg(db_)));
  }
  // Text holding only white space or comments compiles without error to a null statement, which is
  // turned into a failure here.
  if (!stmt) return fail("error returned from database: empty statement");
  return Statement(db_, stmt);
}

void Connection::set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
// Counts the rows of the last completed INSERT, UPDATE or DELETE on this connection, without those
// changed by triggers.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int Connection::last_error_code() const { return sqlite3_extended_errcode(db_); }
std::string Connection::last_error_message() const { return sqlite3_errmsg(db_); }

// ---- Statement ----

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      stmt_(std::exchange(o.stmt_, nullptr)),
      names_(std::move(o.names_)),
      bind_error_(std::move(o.bind_error_)),
      has_bind_error_(std::exchange(o.has_bind_error_, false)),
      stepped_(std::exchange(o.stepped_, false)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held so far must be finalised before its pointer is overwritten; a leaked one
    // would also hold up the deferred close of its connection.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
    names_ = std::move(o.names_);
    bind_error_ = std::move(o.bind_error_);
    has_bind_error_ = std::exchange(o.has_bind_error_, false);
    stepped_ = std::exchange(o.stepped_, false);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The message is read from the connection, so this must run before another SQLite call on it
// replaces the text.
Error Statement::failure(int rc) const {
  return Error(fmt::format("error returned from database: ({}) {}", rc, sqlite3_errmsg(db_)));
}

namespace {
// Remembers the first failed bind; step() reports it.
void check_bind(int rc, sqlite3* db, Error& error, bool& has_error) {
  // Later failures are ignored so that the error names the original cause. An index the statement
  // does not have, for example, gives SQLITE_RANGE.
  if (rc != SQLITE_OK && !has_error) {
    has_error = true;
    error = Error(fmt::format("error returned from database: ({}) {}", rc, sqlite3_errmsg(db)));
  }
}
}  // namespace

Statement& Statement::bind(int index, std::nullopt_t) {
  check_bind(sqlite3_bind_null(stmt_, index), db_, bind_error_, has_bind_error_);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value), db_, bind_error_, has_bind_error_);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value), db_, bind_error_, has_bind_error_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may be gone
  // by the time the statement steps.
  check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), db_,
             bind_error_, has_bind_error_);
  return *this;
}

Statement& Statement::bind(int index, const Blob& blob) {
  check_bind(sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT), db_, bind_error_,
             has_bind_error_);
  return *this;
}

Result<bool> Statement::step() {
  // The error stays until reset(), so a statement with a failed bind never runs with that
  // parameter silently NULL.
  if (has_bind_error_) return std::unexpected(bind_error_);
  int rc = sqlite3_step(stmt_);
  // A step that meets a changed schema re-prepares; when that fails too,
  // the statement has not run yet and runs again from a reset (which keeps
  // its bindings). Past its first row a statement is never restarted.
  for (int attempt = 0; rc == SQLITE_SCHEMA && !stepped_ && attempt < kSchemaRetries; ++attempt) {
    sqlite3_reset(stmt_);
    rc = sqlite3_step(stmt_);
  }
  if (rc == SQLITE_ROW) {
    stepped_ = true;
    return true;
  }
  // At the end or on failure the run is over, so the next step counts as a fresh start and may be
  // retried again.
  stepped_ = false;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(failure(rc));
}

// Valid only after step() returned true.
Row Statement::row() {
  const int n = sqlite3_column_count(stmt_);
  // Names are read once per statement and shared by its rows through the pointer, so a large
  // result does not repeat them.
  if (!names_) {
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(n);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      names->emplace_back(name ? name : "");
    }
    names_ = std::move(names);
  }
  std::vector<Value> values;
  values.reserve(n);
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
        break;
      case SQLITE_FLOAT:
        values.emplace_back(sqlite3_column_double(stmt_, i));
        break;
      case SQLITE_TEXT: {
        // The text is fetched before its length, since the fetch may convert the value and change
        // its byte count. Using that count keeps embedded NUL characters.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        values.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
        break;
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
        const auto len = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
        // SQLite returns a null pointer for a zero-length blob; the value remains an empty blob,
        // not a NULL.
        values.emplace_back(p ? Blob(p, p + len) : Blob{});
        break;
      }
      default:
        values.emplace_back(Null{});
    }
  }
  return Row(names_, std::move(values));
}

Result<std::vector<Row>> Statement::query_all() {
  std::vector<Row> rows;
  for (;;) {
    auto more = step();
    // Rows read before the failure are dropped, so the caller gets all rows or an error.
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    rows.push_back(row());
  }
  return rows;
}

// Steps to the end and discards any rows. The count is meaningful after INSERT, UPDATE or DELETE;
// other statements leave the connection's earlier count in place.
Result<std::int64_t> Statement::execute() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  return sqlite3_changes64(db_);
}

void Statement::reset() {
  // The return value only repeats the failure of the last step, which step() has already reported.
  sqlite3_reset(stmt_);
  // Parameters become NULL, so each one must be bound again before the next run. sqlite3_reset
  // alone would keep the old values.
  sqlite3_clear_bindings(stmt_);
  has_bind_error_ = false;
  stepped_ = false;
}

}  // namespace ql::db
