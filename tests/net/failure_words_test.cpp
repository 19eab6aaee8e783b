// What a user is told when a request fails: each kind of failure a user can
// act on, made by the real HTTP client against loopback hosts where it can
// be (a closed port, a host that never answers, a plain host asked for a
// secure connection, a body cut short), says what happened, names the host
// and says what to do, and never carries the client's own text.

#include "net/failure_words.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "net/net_test_util.hpp"
#include "support/net/fake_server.hpp"

namespace ql::net {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using namespace std::chrono_literals;

class FailureWordsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = test::make_net_runtime();
  // The failure of a GET of `url` read to its end.
  NetError failure_of(HttpClient& client, const std::string& url) {
    auto got = rt->block_on([&]() -> Task<NetResult<std::string>> {
      auto res = co_await client.send({.method = "GET", .url = url});
      if (!res) co_return std::unexpected(res.error());
      co_return co_await res->text();
    });
    EXPECT_FALSE(got) << url;
    return got ? NetError{} : got.error();
  }
};

TEST_F(FailureWordsTest, EachKindOfFailureSaysWhatHappenedAndWhatToDo) {
  FakeServer host;
  FakeReply hang;
  hang.hang = true;
  host.on("GET", "/hang", hang);
  FakeReply cut;
  cut.chunks = {std::string(1000, 'x')};
  cut.stream_length = 5000;
  host.on("GET", "/cut", cut);
  std::uint16_t closed_port = 0;
  {
    FakeServer gone;
    closed_port = gone.port();
  }
  HttpClient client({.timeouts = {.idle_read = 300ms}});
  // A name that does not resolve cannot be made here without asking a
  // name server off this machine: the client's own error stands in.
  NetError not_found{NetErrorKind::Connect, "error sending request for url (https://models.example/x): Could not "
                                            "resolve host: models.example", std::nullopt, {}};
  not_found.host_not_found = true;

  const struct Case {
    const char* name;
    NetError error;
    std::string url;
    ReachFailure kind;
    std::string says;
  } cases[] = {
      {"no host", not_found, "https://models.example/x", ReachFailure::HostNotFound,
       "The download failed: models.example could not be found. Check that this computer is connected to the "
       "internet, then try again."},
      {"refused", failure_of(client, fmt::format("http://127.0.0.1:{}/x", closed_port)),
       fmt::format("http://127.0.0.1:{}/x", closed_port), ReachFailure::Refused,
       "The download failed: 127.0.0.1 could not be reached. Check your internet connection, or whether a firewall "
       "or proxy blocks it, then try again."},
      {"time-out", failure_of(client, host.url("/hang")), host.url("/hang"), ReachFailure::TimedOut,
       "The download failed: 127.0.0.1 did not answer in time. Check your internet connection, then try again."},
      {"not secure", failure_of(client, fmt::format("https://127.0.0.1:{}/x", host.port())),
       fmt::format("https://127.0.0.1:{}/x", host.port()), ReachFailure::Insecure,
       "The download failed: a secure connection to 127.0.0.1 could not be made, so nothing was sent or received. "
       "Check the computer's date and time; on a network that inspects secure connections, ask its administrator."},
      {"cut short", failure_of(client, host.url("/cut")), host.url("/cut"), ReachFailure::BrokenOff,
       "The download failed: the connection to 127.0.0.1 broke off. Try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reach_failure_of(c.error), c.kind) << c.error.message;
    const std::string words = reach_failure_words("The download", c.url, c.error);
    EXPECT_EQ(words, c.says);
    EXPECT_EQ(words.find("error sending request"), std::string::npos);
    EXPECT_EQ(words.find("url ("), std::string::npos);
  }
}

TEST(FailureWords, AnErrorStatusSaysWhatTheHostAnswered) {
  const struct {
    std::uint16_t status;
    std::string says;
  } cases[] = {
      {404, "The update check failed: updates.example does not have the file asked for (HTTP status 404). Try again "
            "later."},
      {403, "The update check failed: updates.example refused access (HTTP status 403). Try again later."},
      {429, "The update check failed: updates.example is busy with too many requests (HTTP status 429). Wait a few "
            "minutes, then try again."},
      {503, "The update check failed: updates.example has a problem of its own (HTTP status 503). Try again later."},
      {302, "The update check failed: updates.example answered with HTTP status 302. Try again later."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_status_words("The update check", "https://updates.example/latest.json", c.status), c.says);
  EXPECT_EQ(host_for_words("not a url"), "the server");
}

}  // namespace
}  // namespace ql::net
