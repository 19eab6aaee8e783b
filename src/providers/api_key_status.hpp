#pragma once
// The key-status listing the settings views show (which provider has a
// stored key, its model, when it was stored), kept for under a minute so
// that the views do not read the credential store four times on every
// call. A save, a model change or a delete drops it at once.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "providers/api_keys.hpp"

namespace ql::providers {

// A listing this old, in whole seconds, is still answered from the cache.
inline constexpr std::int64_t kApiKeyStatusReuseSeconds = 59;

class ApiKeyStatusCache {
 public:
  // The four rows (deepgram, openai, anthropic, groq), from the cache when
  // the list was built 59 whole seconds ago or less, else read from `store`
  // now (every row without a key when there is no store). Blocks on the
  // credential store while it rebuilds; a second caller meanwhile waits and
  // takes the fresh list.
  std::vector<ApiKeyStatus> statuses(const Clock& clock, ApiKeyStore* store);
  void invalidate();
  // How often invalidate() ran.
  std::uint64_t invalidations() const;

 private:
  struct Entry {
    std::vector<ApiKeyStatus> rows;
    Instant built;
  };
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
  std::uint64_t invalidations_ = 0;
};

}  // namespace ql::providers
