/*
 * Keeps two independent tables behind one mutex: cancel flags by key, and the set of claimed keys.
 * Registering a flag claims nothing and a claim registers no flag. A cancel request only sets the
 * flag; its entry stays until a remove call.
 */
#include "models/download_registry.hpp"

#include <map>
#include <mutex>
#include <set>

namespace ql::models {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, CancelFlag, std::less<>> flags;
  std::set<std::string, std::less<>> claimed;
};

// Created on first use and never destroyed: downloads may still end while
// the process is going down.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

CancelFlag register_download_cancel_flag(const std::string& key) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  CancelFlag flag;
  // The replaced flag is not stopped, and a later cancel request for this key no longer reaches
  // whoever still holds it.
  r.flags.insert_or_assign(key, flag);
  return flag;
}

bool request_download_cancel(std::string_view key) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.flags.find(key);
  if (it == r.flags.end()) return false;
  it->second.request_stop();
  return true;
}

void remove_download_cancel_flag(std::string_view key) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.flags.find(key); it != r.flags.end()) r.flags.erase(it);
}

void remove_download_cancel_flag_if(std::string_view key, const CancelFlag& flag) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Stop sources compare equal when they share one state, so a copy of the registered flag
  // matches, even after a stop was requested.
  if (auto it = r.flags.find(key); it != r.flags.end() && it->second == flag) r.flags.erase(it);
}

std::vector<std::string> request_cancel_all_downloads() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> keys;
  for (auto& [key, flag] : r.flags) {
    flag.request_stop();
    keys.push_back(key);
  }
  return keys;
}

bool claim_download(const std::string& key) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // `second` is false when the key was already in the set, which then stays unchanged.
  return r.claimed.insert(key).second;
}

void release_download(std::string_view key) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.claimed.find(key); it != r.claimed.end()) r.claimed.erase(it);
}

}  // namespace ql::models
