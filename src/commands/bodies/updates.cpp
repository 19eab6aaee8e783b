// Answers the update commands by joining the stored channel setting, the UpdateService and the
// platform's installer. A check and an installation both turn the channel into a manifest address
// through channel_manifest and ask the service for a release there. The service and the installer
// are looked up in the app state on each call and may be absent, which the commands answer with an
// error or a fallback. Release notes come from the embedded changelog or, when offline mode is
// off, through the service.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::updater"
#include "commands/bodies/updates.hpp"

#include <fmt/format.h>

#include "app/offline_mode.hpp"
#include "commands/bodies/fixed_answers.hpp"
#include "core/logger.hpp"
#include "platform/updater.hpp"
#include "updater/embedded_changelog.hpp"
#include "updater/update_service.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kUpdatesMissing = "Updates are not available";

// May be null, so callers test it before use; the shared pointer they hold keeps the service alive
// across their awaits.
std::shared_ptr<updater::UpdateService> service(Call& call) { return call.app().state.try_get<updater::UpdateService>(); }

// The channel and its manifest address.
Result<std::pair<std::string, std::string>> channel_manifest(Call& call, const updater::UpdateService& updates) {
  // The settings are opened on every call, so a channel saved by set_update_channel applies to the
  // next check without a restart.
  auto settings = QL_TRY(updater::open_update_settings(call.app().settings));
  auto channel = updater::read_update_channel(*settings);
  auto url = updater::manifest_url_for_channel(updates.options().base_url, channel);
  return std::pair{std::move(channel), std::move(url)};
}

}  // namespace

Task<Result<void>> set_update_channel(Call& call) {
  const auto channel = call.get<std::string>("channel");
  // The match is exact, so "Beta" is refused, and it comes before the settings are opened so that
  // a refused name changes nothing.
  if (channel != "stable" && channel != "beta") co_return fail(std::string(updater::kInvalidChannelText));
  auto settings = QL_CO_TRY(updater::open_update_settings(call.app().settings));
  settings->set("update_channel", channel);
  // set alone is not enough: the command reports success, and logs the new channel, only once the
  // save went through.
  QL_CO_TRY(settings->save());
  QL_INFO("[Updater]", "Update channel set to: {}", channel);
  co_return Result<void>{};
}

Task<Result<std::string>> get_update_channel(Call& call) {
  auto settings = QL_CO_TRY(updater::open_update_settings(call.app().settings));
  co_return updater::read_update_channel(*settings);
}

Task<Result<updater::UpdateInfo>> check_for_update(Call& call) {
  auto updates = service(call);
  if (!updates) co_return fail(kUpdatesMissing);
  // The package manager brings this installation's updates: asking the
  // download host would offer a version this program cannot install.
  if (auto installer = call.app().state.try_get<platform::UpdateInstaller>();
      installer && installer->unavailable_reason() == platform::kPackageManagedUpdateText)
    co_return fail(platform::kPackageManagedUpdateText);
  auto [channel, url] = QL_CO_TRY(channel_manifest(call, *updates));
  QL_INFO("[Updater]", "Checking for updates on {} channel: {}", channel, url);
  auto release = QL_CO_TRY(co_await updates->check(url));
  if (!release)
    QL_INFO("[Updater]", "No update available");
  else
    QL_INFO("[Updater]", "Update available: {}", release->version);
  // No release is a normal answer here, not an error; download_and_install_update treats the same
  // result as a failure.
  co_return updater::update_info_reply(release);
}

Task<Result<std::string>> download_and_install_update(Call& call) {
  // The install location is judged first, so a copy that cannot be updated in place fails before
  // any request is made.
  auto location = QL_CO_TRY(get_update_install_location_status(call));
  if (!location.can_update) co_return fail(location.message.value_or(""));
  auto updates = service(call);
  auto installer = call.app().state.try_get<platform::UpdateInstaller>();
  if (!updates || !installer) co_return fail(kUpdatesMissing);
  auto [channel, url] = QL_CO_TRY(channel_manifest(call, *updates));
  QL_INFO("[Updater]", "Downloading update from {} channel: {}", channel, url);
  // The release is looked up again and not taken from an earlier check_for_update. If the channel
  // changed in between, the one stored now decides what gets installed.
  auto release = QL_CO_TRY(co_await updates->check(url));
  if (auto executable = get_executable_path(call))
    QL_INFO("[Updater]", "Current executable path before update install: {}", *executable);
  if (!release) co_return fail(std::string(updater::kNoUpdateText));
  QL_INFO("[Updater]", "Downloading and installing update: {}", release->version);
  auto installed = co_await updates->download_and_install(*release, *installer);
  if (!installed) {
    const auto& error = installed.error().message;
    // Recognised only by the wording of the error text, so a change to that wording falls through
    // to the general message below.
    if (error.find("failed to unpack `._") != std::string::npos)
      co_return fail(fmt::format(
          "Failed to install update {} because the update archive contains macOS metadata files (._*) and could not be "
          "unpacked. Rebuild and republish the updater .tar.gz without AppleDouble metadata.",
          release->version));
    co_return fail(fmt::format("Failed to download and install update {}: {}", release->version, error));
  }
  QL_INFO("[Updater]", "Update installed successfully: {}", release->version);
  co_return release->version;
}

// Reads only embedded text, so it works in offline mode and without a service. The local pointer
// must stay: the string_view looks into the service's options.
Task<std::optional<std::string>> get_version_notes(Call& call) {
  auto updates = service(call);
  co_return updater::changelog_section_for_version(
      updates ? std::string_view(updates->options().embedded_changelog) : updater::kEmbeddedChangelog,
      call.get<std::string>("version"));
}

// Offline mode keeps the release notes on this machine: a page that shows
// them is no request of the user's to go online.
namespace {
bool updater_offline(Call& call) { return app::offline_mode(call.app().state)->on(); }
}  // namespace

// Three sources in order: the built-in text without a service, the service's embedded text when
// offline, and otherwise whatever the service's changelog call returns.
Task<std::string> get_changelog(Call& call) {
  auto updates = service(call);
  if (!updates) co_return std::string(updater::kEmbeddedChangelog);
  if (updater_offline(call)) {
    QL_INFO("[Updater]", "Offline mode is on; using embedded changelog for version {}",
            updates->options().current_version);
    co_return updates->options().embedded_changelog;
  }
  co_return co_await updates->changelog();
}

Task<std::optional<std::string>> fetch_release_notes(Call& call) {
  auto updates = service(call);
  if (!updates) co_return std::nullopt;
  const auto version = call.get<std::string>("version");
  // Unlike get_changelog, there is no embedded fallback here: offline the answer is empty, and
  // get_version_notes is the command that reads the embedded section.
  if (updater_offline(call)) {
    QL_INFO("[Updater]", "Offline mode is on; release notes for version {} are not fetched", version);
    co_return std::nullopt;
  }
  co_return co_await updates->fetch_release_notes(version);
}

}  // namespace ql::commands::bodies
