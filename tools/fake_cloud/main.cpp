// ql-fake-cloud: the state-backed fake cloud on 127.0.0.1 over plain http,
// for the real-process tests and for trying the cloud features offline.
//
//   ql-fake-cloud [--port N] [--seed FILE] [--sign-in-at-once]
//   ql-fake-cloud --help
//
// Its first line is "fake cloud: http://127.0.0.1:PORT", the local API
// base to point the program at. Without --seed it loads the
// "default_seed.json" beside it. A person signs in with one click on its
// login page; --sign-in-at-once skips the page (for tests). SIGTERM or
// SIGINT ends it, with exit code 0.

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "support/net/fake_cloud.hpp"

namespace {

constexpr const char* kUsage =
    "usage: ql-fake-cloud [--port N] [--seed FILE] [--sign-in-at-once]\n"
    "       ql-fake-cloud --help\n"
    "Serves a fake of the Quillory cloud on http://127.0.0.1:PORT (a free port\n"
    "unless --port says which) until SIGTERM or Ctrl+C. Set the program's local\n"
    "API base to the address it prints and sign in to the local environment.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  std::uint16_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::filesystem::path beside_this_program(const char* name) {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(name) : self.parent_path() / name;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::filesystem::path seed_path = beside_this_program("default_seed.json");
  bool at_once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--sign-in-at-once") {
      at_once = true;
    } else if (a == "--port" && i + 1 < argc) {
      auto number = port_number(argv[++i]);
      if (!number) return usage();
      port = *number;
    } else if (a == "--seed" && i + 1 < argc) {
      seed_path = argv[++i];
    } else {
      return usage();
    }
  }

  auto text = read_text(seed_path);
  if (!text) {
    std::fprintf(stderr, "fake cloud: cannot read the seed %s\n", seed_path.c_str());
    return 1;
  }
  auto state = ql::test::FakeCloudState::from_seed(*text);
  if (!state) {
    std::fprintf(stderr, "fake cloud: %s: %s\n", seed_path.c_str(), state.error().message.c_str());
    return 1;
  }

  // Every thread the fake starts inherits the blocked signals, so only
  // the wait below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::optional<ql::test::FakeCloud> cloud;
  try {
    cloud.emplace(ql::test::FakeCloudOptions{.port = port, .state = std::move(*state), .login_page = !at_once});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake cloud: %s\n", e.what());
    return 1;
  }
  const auto person = cloud->state()->identity();
  std::printf("fake cloud: %s\n", cloud->base_url().c_str());
  std::printf("fake cloud: seed %s; signs in %s <%s>%s\n", seed_path.c_str(), person.name.c_str(), person.email.c_str(),
              at_once ? " at once" : " from its login page");
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  cloud.reset();
  std::printf("fake cloud: stopped\n");
  std::fflush(stdout);
  return 0;
}
