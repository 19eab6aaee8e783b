/*
 * Keeps secrets in a map guarded by one mutex, inside a State that the store and its entries
 * share. Opening, reading, writing and removing all start by counting the call and checking for an
 * injected fault, so a faulted call never reaches the map. The store's own secret(), put() and
 * entry_count() go straight to the map, with no counting, faults or garbling. Entries hold only a
 * key and the shared State, so two entries for the same pair see each other's writes.
 */
#include "platform/sim/sim_credential_store.hpp"

#include <array>

namespace ql::platform {

struct SimCredentialStore::State {
  struct Fault {
    CredentialError error;
    std::optional<std::size_t> remaining;  // none: every call
  };
  // Op values index faults and calls directly, so this must equal the number of Op enumerators.
  static constexpr std::size_t kOps = 4;

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::string> secrets;
  std::array<std::optional<Fault>, kOps> faults;
  std::array<std::size_t, kOps> calls{};
  bool garble = false;

  // Counts the call and takes the injected fault of `op`, if any. Holds
  // `mutex`.
  std::optional<CredentialError> take_fault(Op op) {
    const auto i = static_cast<std::size_t>(op);
    ++calls[i];
    auto& fault = faults[i];
    if (!fault) return std::nullopt;
    // Copied first because the reset below destroys the fault that holds it.
    auto error = fault->error;
    // With times 2, the first call leaves 1 and the second reaches 0 and clears the fault; both
    // fail and the third goes through. The count never starts at 0, where the decrement would
    // wrap, because fail() turns 0 into a reset.
    if (fault->remaining && --*fault->remaining == 0) fault.reset();
    return error;
  }
};

class SimCredentialStore::Entry final : public CredentialEntry {
 public:
  Entry(std::shared_ptr<State> state, std::string service, std::string account)
      : state_(std::move(state)), key_(std::move(service), std::move(account)) {}

  CredentialResult<std::string> read() override {
    std::lock_guard lock(state_->mutex);
    if (auto fault = state_->take_fault(Op::Read)) return std::unexpected(*fault);
    auto it = state_->secrets.find(key_);
    if (it == state_->secrets.end()) return credential_fail(CredentialError::Kind::NoEntry, "No matching entry found");
    return it->second;
  }

  CredentialResult<void> write(std::string_view secret) override {
    std::lock_guard lock(state_->mutex);
    if (auto fault = state_->take_fault(Op::Write)) return std::unexpected(*fault);
    std::string kept(secret);
    // Garbling happens on the way in: "abc" is stored and later read as "abc~", and stays so after
    // garbling is switched off.
    if (state_->garble) kept += '~';
    state_->secrets[key_] = std::move(kept);
    return {};
  }

  CredentialResult<void> remove() override {
    std::lock_guard lock(state_->mutex);
    if (auto fault = state_->take_fault(Op::Remove)) return std::unexpected(*fault);
    if (state_->secrets.erase(key_) == 0)
      return credential_fail(CredentialError::Kind::NoEntry, "No matching entry found");
    return {};
  }

 private:
  // Shared ownership keeps the secrets and the mutex alive for an entry that outlives its store.
  std::shared_ptr<State> state_;
  std::pair<std::string, std::string> key_;
};

SimCredentialStore::SimCredentialStore() : state_(std::make_shared<State>()) {}

CredentialResult<std::unique_ptr<CredentialEntry>> SimCredentialStore::open(std::string_view service,
                                                                            std::string_view account) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto fault = state_->take_fault(Op::Open)) return std::unexpected(*fault);
  }
  // Opening does not look the pair up, so it succeeds for an absent secret; the NoEntry error
  // comes later, from read() or remove().
  return std::make_unique<Entry>(state_, std::string(service), std::string(account));
}

void SimCredentialStore::fail(Op op, CredentialError error, std::optional<std::size_t> times) {
  std::lock_guard lock(state_->mutex);
  auto& fault = state_->faults[static_cast<std::size_t>(op)];
  // Zero times drops any fault already set for this op.
  if (times && *times == 0)
    fault.reset();
  else
    fault = State::Fault{std::move(error), times};
}

void SimCredentialStore::clear_faults() {
  std::lock_guard lock(state_->mutex);
  for (auto& fault : state_->faults) fault.reset();
}

void SimCredentialStore::garble_writes(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->garble = on;
}

std::optional<std::string> SimCredentialStore::secret(std::string_view service, std::string_view account) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->secrets.find({std::string(service), std::string(account)});
  if (it == state_->secrets.end()) return std::nullopt;
  return it->second;
}

void SimCredentialStore::put(std::string_view service, std::string_view account, std::string secret) {
  std::lock_guard lock(state_->mutex);
  state_->secrets[{std::string(service), std::string(account)}] = std::move(secret);
}

std::size_t SimCredentialStore::entry_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->secrets.size();
}

std::size_t SimCredentialStore::calls(Op op) const {
  std::lock_guard lock(state_->mutex);
  return state_->calls[static_cast<std::size_t>(op)];
}

}  // namespace ql::platform
