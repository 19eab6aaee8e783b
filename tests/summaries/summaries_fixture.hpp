#pragma once
// The summaries' world: the command surface over a real library, a fake
// local Ollama as the ready summarisation backend, a scripted language
// model that records every prompt, and every emitted event recorded.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/settings_values.hpp"
#include "commands/library_fixture.hpp"
#include "core/event_bus.hpp"
#include "db/recording_media_rows.hpp"
#include "llm/ollama.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "summaries/summary_model.hpp"
#include "support/llm_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_ollama.hpp"

namespace ql::summaries::test {

namespace fs = std::filesystem;
using ::ql::test::FakeOllama;

// A language model that answers from a script and remembers what it was
// asked. An answer left unscripted is "answer <n>" (n counted from 1).
class RecordingModel final : public SummaryModel {
 public:
  struct Request {
    bool streamed = false;
    std::string prompt;
    std::uint32_t max_tokens = 0;
  };

  void answer(std::string text) { script_.push_back(std::move(text)); }
  void failure(std::string text) { script_.push_back(fail(std::move(text))); }

  Task<Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override {
    co_return next(true, std::move(prompt), max_tokens);
  }
  Task<Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override {
    co_return next(false, std::move(prompt), max_tokens);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::uint32_t> token_limits() const {
    std::vector<std::uint32_t> out;
    for (const auto& r : requests()) out.push_back(r.max_tokens);
    return out;
  }

 private:
  Result<std::string> next(bool streamed, std::string prompt, std::uint32_t max_tokens) {
    std::lock_guard lock(mutex_);
    requests_.push_back({streamed, std::move(prompt), max_tokens});
    if (script_.empty()) return "answer " + std::to_string(requests_.size());
    auto out = std::move(script_.front());
    script_.pop_front();
    return out;
  }
  mutable std::mutex mutex_;
  std::deque<Result<std::string>> script_;
  std::vector<Request> requests_;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// Every file below `folder`, as paths relative to it.
inline std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

class SummariesTest : public commands::test::LibraryTest {
 protected:
  SummariesTest() {
    ollama.set_models({FakeOllama::model("llama3.2")});
    ::ql::test::use_ollama(llm(), ollama.base_url());
    setting("summarization_backend", "ollama");
  }

  // The summaries' record the commands reach.
  const SummariesServices& record() { return *program_services.recording_path.summaries; }
  // The language-model services the commands use.
  const llm::LlmServices& llm() { return *::ql::test::managed_llm_services(app); }

  template <class T>
  T run(Task<T> task) {
    return runtime->block_on(std::move(task));
  }
  void setting(std::string_view key, nlohmann::json value) {
    auto written = app::write_settings_value(app.settings, key, std::move(value));
    ASSERT_TRUE(written) << written.error().message;
  }
  // A recording row with `transcript` in its column (none: null).
  void add_recording(const std::string& id, std::optional<std::string> transcript = std::nullopt) {
    auto r = recording(id, "2026-03-01T10:00:00Z", "Weekly sync");
    r.transcript = std::move(transcript);
    insert(r);
  }
  // The folder the library gives the recording.
  fs::path folder_of(const std::string& id) {
    const auto load = db::recording_folder_loader(database);
    auto dir = run(recordings::recording_dir_for_id(load, id));
    EXPECT_TRUE(dir) << (dir ? "" : dir.error().message);
    return dir ? *dir : fs::path();
  }

  FakeOllama ollama;
  RecordingModel model;
  EventRecorder seen{events};
  ::ql::test::LogCapture logs;
};

}  // namespace ql::summaries::test
