#pragma once
// A small RAII layer over the SQLite C API: a connection, a prepared
// statement whose every value is bound as a parameter, and materialised
// result rows whose columns are found by name.
//
// A Connection is used by one thread at a time (the pool hands it out
// exclusively); none of these types is safe for concurrent use.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ql::db {

struct Null {
  bool operator==(const Null&) const = default;
};
using Blob = std::vector<std::uint8_t>;

// One SQLite value, by its storage class.
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// One result row, detached from its statement. Columns are found by name
// (the first column of that name wins, as SQLite's own lookup does).
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // The column's value, or nullptr when the row has no column of that name.
  const Value* find(std::string_view column) const;
  std::size_t size() const { return values_.size(); }
  const Value& at(std::size_t i) const { return values_.at(i); }
  const std::vector<std::string>& names() const { return *names_; }

  // Text storage only; nullopt for a missing column, NULL or another storage class.
  std::optional<std::string> text(std::string_view column) const;
  // Integer storage only; nullopt for a missing column, NULL or another storage class.
  std::optional<std::int64_t> integer(std::string_view column) const;
  bool is_null(std::string_view column) const;
  bool has(std::string_view column) const { return find(column) != nullptr; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

class Statement;

class Connection {
 public:
  struct OpenFlags {
    bool create = true;
    bool read_only = false;
  };

  // Opens (and, when asked, creates) the file. The error text is SQLite's.
  static Result<Connection> open(const std::filesystem::path& file, OpenFlags flags);

  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  ~Connection();

  // Runs every statement of `sql` in order, stopping at the first failure.
  // Result rows are read and dropped. The text must be built by the program,
  // never from outside input (bind outside values through prepare()).
  Result<void> execute_script(std::string_view sql);
  // Prepares one statement.
  Result<Statement> prepare(std::string_view sql);
  // Milliseconds SQLite itself retries a locked database before SQLITE_BUSY.
  void set_busy_timeout(int milliseconds);
  // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;
  // The extended result code of the last failure on this connection.
  int last_error_code() const;
  std::string last_error_message() const;
  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  void close();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  // Parameters are 1-based, as in the SQL text (?1, ?2 ...).
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const Blob& blob);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, std::nullopt);
  }
  // Binds each argument in order from ?1.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // The current row, copied out.
  Row row();
  // Steps to the end, collecting every row.
  Result<std::vector<Row>> query_all();
  // Steps to the end, dropping rows; returns the rows changed.
  Result<std::int64_t> execute();
  // Clears bindings and rewinds, for reuse.
  void reset();

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error failure(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> names_;
  Error bind_error_;
  bool has_bind_error_ = false;
  // A row came out since the last reset or end: the statement has run.
  bool stepped_ = false;
};

}  // namespace ql::db
