#pragma once
// The program on the real-weight tier's models: started through its test
// bridge, with the small chat model installed as a local model file and
// chosen as the settings' menu chooses one.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../program/bridge_caller.hpp"
#include "core/text.hpp"
#include "real_models.hpp"

namespace ql::test {

inline std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The lines of `text`, each without the white space around it.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.emplace_back(ql::text::trim_white_space(line));
  return lines;
}

struct RealModelProgramTest : BridgedProgramTest {
  std::optional<RealModels> models = real_models();

  void SetUp() override {
    if (!models) GTEST_SKIP() << kHubUnreachable;
  }

  nlohmann::json ok_value(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto reply = invoke(command, std::move(args));
    EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
    return reply.value("value", nlohmann::json());
  }

  // The small chat model installed as a local model file and chosen as
  // the settings' menu chooses one, for the summaries, the chat and the
  // dictation's clean-up.
  void install_local_language_model() {
    const std::filesystem::path llm_dir = home.app_data() / "models" / "llm";
    std::filesystem::create_directories(llm_dir);
    const std::string llm_file = models->llm.filename().string();
    std::filesystem::copy_file(models->llm, llm_dir / llm_file, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(ok_value("list_installed_llm_models").dump().find(llm_file) != std::string::npos);
    for (const char* setter : {"set_summarization_backend", "set_llm_backend", "set_snippet_cleaner_backend"})
      ok_value(setter, {{"backend", "llama_run"}});
    ok_value("set_active_llm_model", {{"fileName", llm_file}});
    ok_value("set_llm_enabled", {{"enabled", true}});
  }
};

}  // namespace ql::test
