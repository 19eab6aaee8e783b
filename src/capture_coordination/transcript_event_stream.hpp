#pragma once
// The pieces of the canonical live-transcript follower that hold no I/O:
// the server-sent-event reader, the revision rule that keeps only the
// newest revision of each utterance, and the reconnection back-off.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::capture_coordination {

// Reads an event stream chunk by chunk. Lines end at a line feed (carriage
// returns before it are dropped); a blank line dispatches the event being
// assembled: its "data:" lines joined by line feeds (none when it had no
// data line), and then its "id:" value, when it had one, becomes the
// resume id. Comments and other fields are ignored. One per connection;
// the resume id is the caller's to keep across connections.
class ServerSentEventReader {
 public:
  struct Dispatch {
    std::optional<std::string> data;
    std::optional<std::string> id;  // the event's "id:" value (may be empty)
  };
  // Every event the chunk completes, in order; a part line waits for the
  // next chunk.
  std::vector<Dispatch> feed(std::string_view chunk);

 private:
  void handle_line(std::string_view line, std::vector<Dispatch>& out);
  std::string buffer_;
  std::optional<std::string> pending_id_;
  std::vector<std::string> data_lines_;
};

// The newest revision taken of each utterance key (exactly as received).
class TranscriptRevisionTable {
 public:
  // Takes revision `revision` of `key` (and remembers it) when: the
  // revision is not 0 and the key not blank, and the key is new, or the
  // stored revision is final and this one is final and greater, or the
  // stored one is interim and this one is greater, or equal and final.
  bool accept(const std::string& key, std::uint64_t revision, bool is_final);

 private:
  struct Taken {
    std::uint64_t revision = 0;
    bool is_final = false;
  };
  std::map<std::string, Taken> table_;
};

inline constexpr std::chrono::milliseconds kStreamBackoffStart{500};
inline constexpr std::chrono::milliseconds kStreamBackoffLimit{10'000};

// The delay before the reconnection after the next one: back to 500 ms
// when the connection that ended took an event, else double, at most 10 s.
std::chrono::milliseconds next_stream_backoff(std::chrono::milliseconds current, bool accepted_event);

}  // namespace ql::capture_coordination
