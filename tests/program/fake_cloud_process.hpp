#pragma once
// The fake cloud program (ql-fake-cloud) as a child process, the way a
// person starts it: its address read from its first line, its control
// requests ("/__fake/...") and its end by SIGTERM. The program under test
// is pointed at address() through its local API base.

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"
#include "program_process.hpp"
#include "support/build_paths.hpp"

namespace ql::test {

class FakeCloudProcess {
 public:
  // Waits for the address line; address() stays empty when none came.
  explicit FakeCloudProcess(std::vector<std::string> args = {})
      : process_(ProgramProcess::Other{beside_test_program(QL_FAKE_CLOUD_PATH)}, std::move(args)) {
    if (!process_.started() || !process_.wait_for_line("fake cloud: ", std::chrono::seconds(30))) return;
    static const std::regex first(R"(^fake cloud: (http://127\.0\.0\.1:\d+)$)");
    std::smatch m;
    if (!process_.lines().empty() && std::regex_match(process_.lines().front(), m, first)) address_ = m[1];
  }

  // "http://127.0.0.1:<port>", or empty.
  const std::string& address() const { return address_; }
  ProgramProcess& process() { return process_; }

  // One request to the fake: {status, body}; status 0 when it did not answer.
  std::pair<std::uint16_t, std::string> send(std::string method, const std::string& path, std::string body = {}) {
    return runtime_.block_on(
        [&]() -> Task<std::pair<std::uint16_t, std::string>> {
          net::HttpRequest request{.method = method, .url = address_ + path};
          if (!body.empty()) request.headers.add("Content-Type", "application/json");
          request.body = std::move(body);
          auto res = co_await client_.send(std::move(request));
          if (!res) co_return std::pair<std::uint16_t, std::string>{0, res.error().message};
          auto text = co_await res->text();
          co_return std::pair<std::uint16_t, std::string>{res->status(), text ? *text : std::string()};
        },
        std::chrono::seconds(30));
  }
  // What a redirect-free GET answers: {status, body, Location}.
  std::tuple<std::uint16_t, std::string, std::string> get(const std::string& url) {
    return runtime_.block_on(
        [&]() -> Task<std::tuple<std::uint16_t, std::string, std::string>> {
          auto res = co_await client_.send(net::HttpRequest{.url = url});
          if (!res) co_return std::tuple<std::uint16_t, std::string, std::string>{0, res.error().message, ""};
          auto text = co_await res->text();
          co_return std::tuple<std::uint16_t, std::string, std::string>{
              res->status(), text ? *text : std::string(), std::string(res->headers().get("Location").value_or(""))};
        },
        std::chrono::seconds(30));
  }
  // Every request the fake took so far, but the control ones.
  nlohmann::json requests() {
    auto [status, body] = send("GET", "/__fake/requests");
    return status == 200 ? nlohmann::json::parse(body, nullptr, false) : nlohmann::json::array();
  }
  // Puts a fault on `method` `path` (see FakeCloud's control requests).
  bool fault(const std::string& method, const std::string& path, const std::string& kind, int times = 1) {
    return send("POST", "/__fake/faults",
                nlohmann::json{{"method", method}, {"path", path}, {"kind", kind}, {"times", times}}.dump())
               .first == 200;
  }

  // SIGTERM; the exit code, or nullopt when it did not end in time.
  std::optional<int> stop(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    process_.signal(SIGTERM);
    auto code = process_.wait_exit(limit);
    process_.read_for(std::chrono::milliseconds(50));
    return code;
  }

 private:
  ProgramProcess process_;
  std::string address_;
  Runtime runtime_{RuntimeOptions{1, 1}};
  net::HttpClient client_{{.redirects = net::RedirectPolicy::none()}};
};

}  // namespace ql::test
