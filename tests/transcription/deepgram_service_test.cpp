// Where the program's Deepgram client gets its key: the user's key and
// model from the API key store (none without one).

#include "transcription/deepgram_service.hpp"

#include <gtest/gtest.h>

#include "providers/api_keys.hpp"
#include "support/real_app.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::transcription {
namespace {

// As the program's wiring makes it, over the key store the registry holds.
std::shared_ptr<const DeepgramService> deepgram_service(ql::test::RealApp& real) {
  return stored_keys_deepgram_service(real.state.try_get<providers::ApiKeyStore>());
}

std::optional<DeepgramCredentials> credentials(ql::test::RealApp& real, std::string model) {
  return real.runtime->block_on([&]() -> Task<std::optional<DeepgramCredentials>> {
    co_return co_await load_deepgram_credentials(*real.runtime, deepgram_service(real), model);
  });
}

TEST(DeepgramService, WithoutAManagedServiceTheStoredKeyAndModelAreUsed) {
  ql::test::RealApp real;
  EXPECT_EQ(deepgram_service(real)->keys, nullptr);
  EXPECT_EQ(credentials(real, "nova-3"), std::nullopt);

  ql::test::SimApiKeys keys{real.state, real.runtime->clock_ptr()};
  EXPECT_EQ(deepgram_service(real)->base_url, kDeepgramBaseUrl);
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
