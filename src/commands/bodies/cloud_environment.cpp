/*
 * Reads and overrides the local API base in the cloud services' settings; both bodies return the
 * result of the cloud function they call unchanged.
 */
#include "commands/bodies/cloud_environment.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/environment_settings.hpp"
#include "commands/services.hpp"

namespace ql::commands::bodies {

Result<std::string> get_local_api_base(Call& call) {
  return cloud::get_local_api_base(services<cloud::CloudServices>(call)->settings);
}

Result<void> set_local_api_base(Call& call) {
  return cloud::set_local_api_base(services<cloud::CloudServices>(call)->settings,
                                   call.get_optional<std::string>("url"));
}

}  // namespace ql::commands::bodies
