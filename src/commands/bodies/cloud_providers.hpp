#pragma once
// Bodies of the outside AI providers' key commands: save, delete, ask for
// and check the user's own API key, choose its model, and read the chosen,
// default and offered models. Each takes "provider" in any letter case.
// The store's work runs on the blocking pool. The key-status listing is
// kept for under a minute and dropped by every successful key change.

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_models.hpp"

namespace ql::commands::bodies {

Task<Result<void>> save_cloud_api_key(Call& call);
Task<Result<void>> delete_cloud_api_key(Call& call);
Task<Result<bool>> has_cloud_api_key(Call& call);
Task<Result<bool>> validate_cloud_api_key(Call& call);
Task<Result<void>> set_cloud_api_key_model(Call& call);
Task<Result<std::string>> get_cloud_model(Call& call);
Result<std::string> get_default_cloud_model(Call& call);
Task<Result<std::vector<providers::CloudModelInfo>>> get_available_cloud_models(Call& call);
// The four providers' key status (deepgram, openai, anthropic, groq),
// answered from a cache under a minute old that each key change drops.
Task<Result<std::vector<providers::ApiKeyStatus>>> get_cloud_api_key_status(Call& call);

}  // namespace ql::commands::bodies
