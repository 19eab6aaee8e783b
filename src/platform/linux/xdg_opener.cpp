#include "platform/linux/xdg_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <gio/gio.h>

#include "core/logger.hpp"

extern char** environ;

namespace ql::platform {

Result<void> XdgOpener::start(std::vector<std::string> args) const {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::system_category().message(rc));
  auto reap = [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  if (options_.wait_for_exit) {
    reap();
  } else {
    // Nobody waits for the desktop's program; reap it so it leaves no zombie.
    std::thread(reap).detach();
  }
  return {};
}

Result<void> XdgOpener::open_folder(const std::filesystem::path& folder) {
  // An absolute path can never be taken for an option of the opener.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(folder, ec);
  if (ec) return fail(ec.message());
  return start({options_.program, target.string()});
}

namespace {

// Asks the session's file manager to show `file` selected. Returns the bus
// error text when no file manager answers.
Result<void> show_item_on_session_bus(const std::filesystem::path& file, int timeout_ms) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "invalid file name";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_free(uri);
    std::string text = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (!reply) {
    std::string text = error ? error->message : "no reply";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace

Result<void> XdgOpener::reveal_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(file, ec);
  if (ec) return fail(ec.message());
  auto shown = show_item_on_session_bus(target, options_.show_items_timeout_ms);
  if (shown) return {};
  QL_DEBUG("[Opener]", "The file manager could not select the file ({}); opening its folder", shown.error().message);
  return start({options_.program, target.parent_path().string()});
}

Result<void> XdgOpener::open_url(const std::string& url) { return start({options_.program, url}); }

Result<void> XdgOpener::open_settings_panel(std::string_view panel) {
  return start({options_.settings_program, std::string(panel)});
}

bool XdgOpener::has_settings_panels() const {
  gchar* found = g_find_program_in_path(options_.settings_program.c_str());
  const bool present = found != nullptr;
  g_free(found);
  return present;
}

}  // namespace ql::platform
