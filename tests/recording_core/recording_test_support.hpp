#pragma once
// Shared pieces of the recording session tests: a manual runtime with the
// event bus and settings stores behind a RecorderApp, and a capture of the
// process logger's lines written during one test.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording_core/recording_app.hpp"
#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::recording_core::test {

// Lines the process logger wrote since this capture was made, at trace
// level; the logger's level and the environment are put back at the end.
class LogCapture {
 public:
  LogCapture() {
    env_.set("QL_RECORDER_LOG_LEVEL", "trace");
    ql::log::set_debug_logging(false);  // the level the environment names
    mark_.emplace();
  }

  // Messages (the part after the source location) written since the mark.
  std::vector<std::string> lines() const { return mark_->lines_since(); }
  // Lines that carry one of the recording tags.
  std::vector<std::string> recording_lines() const {
    std::vector<std::string> out;
    for (auto& l : lines()) {
      if (l.find("[FSM]") != std::string::npos || l.find("[TranscriptionBilling]") != std::string::npos) {
        out.push_back(message_of(l));
      }
    }
    return out;
  }
  bool contains(std::string_view fragment) const {
    for (auto& l : lines()) {
      if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
  }
  // The level word of the first line holding `fragment`, or "".
  std::string level_of(std::string_view fragment) const {
    for (auto& l : lines()) {
      if (l.find(fragment) == std::string::npos) continue;
      // "{:>10}ms {:<5} file:line message"
      auto after_ms = l.find("ms ");
      if (after_ms == std::string::npos) return "";
      auto rest = l.substr(after_ms + 3);
      return rest.substr(0, rest.find(' '));
    }
    return "";
  }

  // "[FSM] ..." from a formatted line.
  static std::string message_of(const std::string& line) {
    auto tag = line.find(" [");
    return tag == std::string::npos ? line : line.substr(tag + 1);
  }

 private:
  ql::test::LoggerStateScope logger_;
  ql::test::ScopedEnv env_;
  std::optional<ql::test::LogMark> mark_;
};

class RecorderTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  EventBus bus;
  SettingsStores stores;
  RecorderApp app{*rt, bus, stores};
  EventRecorder recorder{bus};
  Clock& clock = rt->clock();
};

}  // namespace ql::recording_core::test
