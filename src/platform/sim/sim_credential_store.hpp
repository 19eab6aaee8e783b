#pragma once
// SimCredentialStore: a credential store in memory, for tests. Secrets are
// kept per (service, account); any kind of call can be made to fail with a
// chosen error, once, a number of times or until cleared, and writes can be
// made to keep something other than what they were given (a store whose
// read-back differs). Entries share the store's state, so an entry opened
// before a fault was injected sees it too.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace ql::platform {

class SimCredentialStore final : public CredentialStore {
 public:
  enum class Op : std::uint8_t { Open, Read, Write, Remove };

  SimCredentialStore();

  CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view account) override;

  // The next `times` calls of `op` fail with `error` (every call until
  // clear_faults() when `times` is none). A later fail() for the same op
  // replaces the earlier one.
  void fail(Op op, CredentialError error, std::optional<std::size_t> times = std::nullopt);
  void clear_faults();
  // While on, a write succeeds but keeps the secret with "~" appended.
  void garble_writes(bool on);

  // The secret stored for the pair, if any (behind the store's back).
  std::optional<std::string> secret(std::string_view service, std::string_view account) const;
  // Stores a secret behind the store's back (as an earlier run would have).
  void put(std::string_view service, std::string_view account, std::string secret);
  std::size_t entry_count() const;
  // Calls of `op` so far, failed ones included.
  std::size_t calls(Op op) const;

 private:
  struct State;
  class Entry;
  std::shared_ptr<State> state_;
};

}  // namespace ql::platform
