#pragma once
// Cloud reads that one part of the program made a moment ago, for another
// part that wants the very same rows: at start the sidebar pages through
// the workspace's Collections, and the search catalogue's sync pages
// through them again right after; with a thousand Collections that is
// eleven pages twice over.
//
// A reader that must see the cloud as it is now (Want::fresh: a listing the
// user looks at, or asked to refresh) always sends its request, or joins an
// identical one already on its way, and leaves its answer here. A reader
// that may take a recent answer (Want::recent) takes one left within
// kRecentReadKeep, joins one on its way, or sends its own. Only successful
// answers are kept. Every change the program sends to the cloud (a GraphQL
// mutation, a REST request other than GET) forgets them all, and an answer
// to a read that was on its way when that happened is not kept.
//
// A key names what was read and for whom (the operation, environment,
// workspace, a digest of the credentials, the variables); the answers never
// leave the process. Safe for concurrent use by multiple threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

inline constexpr Duration kRecentReadKeep = std::chrono::seconds(15);
// How long a reader waits for the same read on its way before it sends its
// own instead.
inline constexpr Duration kRecentReadJoinLimit = std::chrono::seconds(120);

class RecentReads {
 public:
  enum class Want { fresh, recent };
  // A value read, of the type its key's readers all use; shared, never
  // changed.
  using Value = std::shared_ptr<const void>;
  using Read = std::function<Task<Result<Value>>()>;

  RecentReads();
  ~RecentReads();
  RecentReads(const RecentReads&) = delete;
  RecentReads& operator=(const RecentReads&) = delete;

  // The answer for `key` as `want` allows: kept, joined, or what `read`
  // gives (its failure included). `clock` times the keeping and the join.
  Task<Result<Value>> read(Clock& clock, Want want, std::string key, Read read);
  // Nothing read so far answers a later reader.
  void forget_all();

 private:
  struct Flight;
  void settle(const std::string& key, const std::shared_ptr<Flight>& flight, std::uint64_t generation,
              Result<Value> result, Instant at);

  std::mutex mutex_;
  std::uint64_t generation_ = 0;  // moves on with every forget_all
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};

// read() for a value of type T (copied out to each reader).
template <class T>
Task<Result<T>> read_recent(RecentReads& reads, Clock& clock, RecentReads::Want want, std::string key,
                            std::function<Task<Result<T>>()> fetch) {
  auto read = co_await reads.read(clock, want, std::move(key),
                                 [fetch = std::move(fetch)]() -> Task<Result<RecentReads::Value>> {
                                   auto value = co_await fetch();
                                   if (!value) co_return std::unexpected(std::move(value.error()));
                                   co_return RecentReads::Value(std::make_shared<const T>(std::move(*value)));
                                 });
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return *static_cast<const T*>(read->get());
}

}  // namespace ql::cloud
