#include "commands/bodies/cloud_environment.hpp"

#include "cloud/environment_settings.hpp"

namespace ql::commands::bodies {

Result<std::string> get_local_api_base(Call& call) { return cloud::get_local_api_base(call.app()); }

Result<void> set_local_api_base(Call& call) {
  return cloud::set_local_api_base(call.app(), call.get_optional<std::string>("url"));
}

}  // namespace ql::commands::bodies
