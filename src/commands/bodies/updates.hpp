#pragma once
// Bodies of the update commands: the release channel, the check, the
// download and installation through the managed updater::UpdateService and
// platform::UpdateInstaller, and the release notes.

#include <optional>
#include <string>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "updater/update_service.hpp"

namespace ql::commands::bodies {

Task<Result<void>> set_update_channel(Call& call);
Task<Result<std::string>> get_update_channel(Call& call);
Task<Result<updater::UpdateInfo>> check_for_update(Call& call);
Task<Result<std::string>> download_and_install_update(Call& call);
Task<std::optional<std::string>> get_version_notes(Call& call);
Task<std::string> get_changelog(Call& call);
Task<std::optional<std::string>> fetch_release_notes(Call& call);

}  // namespace ql::commands::bodies
