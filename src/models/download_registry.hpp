#pragma once
// The process-wide download cancellation registry: a download's key (a
// model file's name, a Parakeet model's id, a language-model file's name)
// mapped to the cancel flag its running download watches.
//
// A cancel flag is a std::stop_source: copies share one state, setting it is
// an atomic store, and a download can wait on its token together with the
// body it is reading. A flag replaced in or removed from the registry stays
// valid for whoever still holds it.
//
// Every function is safe for concurrent use by multiple threads; the lock is
// held only for one map operation, never across I/O.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ql::models {

using CancelFlag = std::stop_source;

// Creates a fresh flag under `key`, replacing (not setting) any flag there.
CancelFlag register_download_cancel_flag(const std::string& key);
// Sets the flag under `key`; false when nothing is registered there.
bool request_download_cancel(std::string_view key);
// Removes the entry for `key`.
void remove_download_cancel_flag(std::string_view key);
// Removes the entry for `key` only while it still holds `flag`, so a
// download ending late never drops a newer download's flag.
void remove_download_cancel_flag_if(std::string_view key, const CancelFlag& flag);
// Sets every registered flag; answers the keys, in key order.
std::vector<std::string> request_cancel_all_downloads();

// Marks `key` as downloading; false when a download of it already runs. Two
// downloads of one file must never write the same temporary file.
bool claim_download(const std::string& key);
void release_download(std::string_view key);

// Holds a claim for its lifetime.
class DownloadClaim {
 public:
  explicit DownloadClaim(std::string key) : key_(std::move(key)), held_(claim_download(key_)) {}
  ~DownloadClaim() {
    if (held_) release_download(key_);
  }
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  bool held() const { return held_; }

 private:
  std::string key_;
  bool held_;
};

}  // namespace ql::models
