// Where the Deepgram client gets its key when no service is managed: the
// user's key and model from the API key store.

#include "transcription/deepgram_service.hpp"

#include <gtest/gtest.h>

#include "support/real_app.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::transcription {
namespace {

std::optional<DeepgramCredentials> credentials(ql::test::RealApp& real, std::string model) {
  return real.runtime->block_on([&]() -> Task<std::optional<DeepgramCredentials>> {
    co_return co_await load_deepgram_credentials(real.app, deepgram_service(real.app), model);
  });
}

TEST(DeepgramService, WithoutAManagedServiceTheStoredKeyAndModelAreUsed) {
  ql::test::RealApp real;
  EXPECT_EQ(deepgram_service(real.app)->keys, nullptr);
  EXPECT_EQ(credentials(real, "nova-3"), std::nullopt);

  ql::test::SimApiKeys keys{real.state, real.runtime->clock_ptr()};
  EXPECT_EQ(deepgram_service(real.app)->base_url, kDeepgramBaseUrl);
  EXPECT_EQ(credentials(real, "nova-3"), std::nullopt);  // no key stored yet

  keys.set(providers::CloudProvider::Deepgram, "dg-key");
  auto got = credentials(real, "nova-3");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->api_key, "dg-key");
  EXPECT_EQ(got->model, "nova-3");

  keys.set(providers::CloudProvider::Deepgram, "dg-key", "nova-3-medical");
  EXPECT_EQ(credentials(real, "nova-3")->model, "nova-3-medical");  // "nova-3" stands for the chosen one
  EXPECT_EQ(credentials(real, "nova-2")->model, "nova-2");
}

}  // namespace
}  // namespace ql::transcription
