/*
 * Answers the key listing from one cached copy, guarded by one mutex that stays held during a
 * rebuild.
 */
#include "providers/api_key_status.hpp"

#include <array>
#include <chrono>

namespace ql::providers {

namespace {

constexpr std::array kStatusProviders{CloudProvider::Deepgram, CloudProvider::OpenAi, CloudProvider::Anthropic,
                                      CloudProvider::Groq};

std::vector<ApiKeyStatus> rows_without_keys() {
  std::vector<ApiKeyStatus> rows;
  for (auto provider : kStatusProviders)
    rows.push_back(ApiKeyStatus{std::string(cloud_provider_name(provider)), false, std::nullopt, std::nullopt});
  return rows;
}

}  // namespace

std::vector<ApiKeyStatus> ApiKeyStatusCache::statuses(const Clock& clock, ApiKeyStore* store) {
  const Instant now = clock.now();
  std::lock_guard lock(mutex_);
  if (entry_) {
    // A clock reading before the build counts as no time at all.
    const auto age = now > entry_->built ? std::chrono::duration_cast<std::chrono::seconds>(now - entry_->built)
                                         : std::chrono::seconds(0);
    // The age is cut to whole seconds: a list built 59.9 seconds ago counts as 59 and is reused,
    // one of 60 is rebuilt.
    if (age.count() <= kApiKeyStatusReuseSeconds) return entry_->rows;
  }
  auto rows = store ? store->collect_api_key_statuses(kStatusProviders) : rows_without_keys();
  // `now` was read before the lock, so time spent waiting or reading the store already counts
  // towards the age.
  entry_ = Entry{rows, now};
  return rows;
}

void ApiKeyStatusCache::invalidate() {
  std::lock_guard lock(mutex_);
  entry_.reset();
  ++invalidations_;
}

std::uint64_t ApiKeyStatusCache::invalidations() const {
  std::lock_guard lock(mutex_);
  return invalidations_;
}

}  // namespace ql::providers
