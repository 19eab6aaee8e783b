#include "cloud/agent_chat.hpp"

namespace ql::cloud {

Task<CloudResult<std::string>> stream_agent_chat(const CloudServices&, std::string, std::optional<std::string>,
                                                 std::optional<std::string>, bool, std::optional<std::string>) {
  co_return cloud_fail(CloudError::api(std::string(kAgentChatNotAvailable)));
}

}  // namespace ql::cloud
