#pragma once
// The agent's line protocol: one compact JSON command per line on the
// agent's standard input, and on its standard output and error, among its
// own log lines, the lines that begin "dazize_ai_command|": responses to
// commands and events. The output readers log plain lines, hand responses
// to the waiting command, keep the bridge state and the presence stores in
// step with events and re-emit every event to the front end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/bridge.hpp"

namespace ql::dazize_desktop {

inline constexpr std::string_view kProtocolPrefix = "dazize_ai_command|";
inline constexpr const char* kSdkNotRunningText =
    "Dazize Desktop SDK is not running; call init_dazize_desktop_bridge first.";
// Lines kept per stream for the log once the stream ends.
inline constexpr std::size_t kRecentLineCount = 25;
// A line longer than this is cut there; the rest up to its end is dropped.
inline constexpr std::size_t kMaxAgentLineBytes = 1 << 20;

// How many of one stream's events go on to the windows and how many are
// logged: a burst, then a steady rate. An agent that floods its streams
// (tens of thousands of events a second) would otherwise fill the windows'
// queues and the log, and hold up the replies behind its events. Each
// event's effect on the bridge state and the presence stores is applied
// whatever the budget says; only the forwarding and the log line are
// dropped, and counted.
inline constexpr std::size_t kEventForwardBurst = 256;
inline constexpr double kEventForwardsPerSecond = 100.0;
inline constexpr std::size_t kEventLogBurst = 20;
inline constexpr double kEventLogLinesPerSecond = 5.0;

// One stream's budgets, on the runtime's clock. Owned by the stream's
// reader alone (not for concurrent use).
class AgentEventBudget {
 public:
  explicit AgentEventBudget(Clock& clock);
  // Whether the next event may go to the windows; a refusal is counted.
  bool take_forward();
  // Whether the next event may be logged; a refusal is counted.
  bool take_log_line();
  // The events held back since the last report: forwards and log lines.
  std::uint64_t unforwarded() const { return unforwarded_; }
  std::uint64_t unlogged() const { return unlogged_; }
  std::uint64_t total_unforwarded() const { return total_unforwarded_; }
  // Logs at warn, once, how many events were held back since the last
  // report (nothing when none were).
  void report(std::string_view stream);

 private:
  struct Bucket {
    double tokens;
    double capacity;
    double per_second;
    Instant refilled;
  };
  bool take(Bucket& bucket);

  Clock& clock_;
  Bucket forwards_;
  Bucket log_lines_;
  std::uint64_t unforwarded_ = 0;
  std::uint64_t unlogged_ = 0;
  std::uint64_t total_unforwarded_ = 0;
};

// The write end of the agent's standard input. Writes are made under the
// bridge's state lock, one at a time. SIGPIPE from an agent that stopped
// reading is kept off the program.
class AgentInput {
 public:
  // Takes `fd` (non-blocking from here on).
  AgentInput(Executor executor, int fd);
  // Writes every byte, waiting while the pipe is full; the system's error
  // text when it cannot.
  Task<Result<void>> write_all(std::string_view bytes);

 private:
  boost::asio::posix::stream_descriptor pipe_;
};

// The compact line for a command, with its end of line.
std::string command_line(std::string_view command, std::string_view command_id, std::uint64_t write_sequence,
                         const nlohmann::json& params);

// What a response's `result` is as a failure text: a string as it is,
// another value as its compact JSON text ("null" when missing).
std::string response_error_text(const nlohmann::json* result);

// Whether an agent event name may become part of a front-end event name:
// ASCII letters, digits, "-" and "_" only, at most 64 of them.
bool is_forwardable_event_type(std::string_view type);

// Reads one stream of agent `generation` until it ends, then resets the
// state when that agent is still the installed one. Started by the
// initialisation, one per stream ("stdout", "stderr"); owns `fd`.
Task<void> read_agent_stream(std::shared_ptr<DazizeDesktopBridge> bridge, std::string stream, int fd,
                             std::uint64_t generation);

// One line (already decoded as text) of `stream`, its event (if any)
// passed on and logged within `budget`.
Task<void> handle_agent_line(DazizeDesktopBridge& bridge, std::string_view stream, std::string_view line,
                             AgentEventBudget& budget);

}  // namespace ql::dazize_desktop
