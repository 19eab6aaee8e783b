#pragma once
// The language-model tests' world: the command surface under a temporary
// home, a runner folder holding the fake runner (or the real one) that the
// application finds in place of the one beside the program, and a model
// file in the slot.

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/surface_fixture.hpp"
#include "llm/model_slot.hpp"
#include "llm/runner_location.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/llm_services.hpp"
#include "support/temp_dir.hpp"

namespace ql::llm::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using ::ql::test::process_state_letter;

// The runners this test program started and has not waited for yet (its
// children named "llama-run", the fake one too).
inline std::vector<pid_t> llama_run_children() { return ::ql::test::children_named(::getpid(), "llama-run"); }

// The fake runner as "llama-run" in a folder of its own, and its script.
class FakeRunner {
 public:
  FakeRunner() {
    fs::create_symlink(fs::absolute(::ql::test::beside_test_program(QL_FAKE_LLAMA_RUN)), exe());
  }
  fs::path dir() const { return dir_.path(); }
  fs::path exe() const { return dir_.path() / "llama-run"; }

  // Script steps (see fake_llama_run.cpp).
  static std::string out(std::string_view bytes) { return "out " + hex(bytes); }
  static std::string err(std::string_view bytes) { return "err " + hex(bytes); }
  static std::string sleep_ms(int ms) { return fmt::format("sleep {}", ms); }
  static std::string exit_code(int code) { return fmt::format("exit {}", code); }
  static std::string hang() { return "hang"; }
  // The serving runner's pace report: `read` prompt tokens in `prompt_s`
  // seconds, `written` answer tokens in `answer_s`.
  static std::string pace(int read, int written, double prompt_s, double answer_s) {
    return fmt::format("pace {} {} {:.4f} {:.4f}", read, written, prompt_s, answer_s);
  }
  void script(const std::vector<std::string>& steps) const {
    std::string text;
    for (const auto& s : steps) text += s + "\n";
    write_bytes(fs::path(exe().string() + ".script"), text);
  }

  bool started() const { return fs::exists(exe().string() + ".argv"); }
  std::vector<std::string> argv() const {
    std::vector<std::string> out;
    const std::string all = read_bytes(exe().string() + ".argv");
    for (std::size_t at = 0; at < all.size();) {
      const auto nul = all.find('\0', at);
      out.push_back(all.substr(at, nul - at));
      at = nul + 1;
    }
    return out;
  }
  std::string input() const { return read_bytes(exe().string() + ".stdin"); }

 private:
  static std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
  }
  ::ql::test::TempDir dir_;
};

class LlmTest : public commands::test::SurfaceTest {
 protected:
  // The language-model services the commands use.
  const LlmServices& llm() { return *::ql::test::managed_llm_services(app); }
  // The application finds its runner in `folder` only.
  void use_runner_folder(const fs::path& folder) { ::ql::test::use_runner_folder(llm(), folder); }
  fs::path llm_dir() const { return home.app_data() / "models" / "llm"; }
  // A model file in the slot (the fake runner never reads it).
  fs::path load_fake_model() {
    const fs::path model = llm_dir() / "model.gguf";
    write_bytes(model, "GGUF");
    auto set = set_llm_model_path(llm(), model);
    EXPECT_TRUE(set) << set.error().message;
    return model;
  }
};

}  // namespace ql::llm::test
