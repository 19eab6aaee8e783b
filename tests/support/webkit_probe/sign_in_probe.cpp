// A desktop-host process for the sign-in test: the WebKitGTK shell and the
// sign-in subsystem as the program wires them, signing in to the local
// environment, whose identity provider the test serves on loopback.
//
//   sign_in_probe <data folder>
//   QL_PROBE_LOCAL_API_BASE=http://127.0.0.1:<port>   the local stack
//
// Starts the sign-in (the login window "auth" opens on the provider's page)
// and prints "[probe] started <url>" or "[probe] start failed <text>"; every
// event the sign-in emits as "[probe] event <name> <payload>"; the tray's
// relabel as "[probe] tray relabelled"; once the sign-in completed,
// "[probe] signed in <environment> window <open|closed>". Ends on SIGTERM
// or SIGINT.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "auth/oauth.hpp"
#include "auth/sign_in_services.hpp"
#include "auth/stored_tokens.hpp"
#include "auth/token_store.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment_settings.hpp"
#include "config/application_context.hpp"
#include "core/event_bus.hpp"
#include "core/settings_store.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "probe_print.hpp"

using namespace ql;
using ql::webkit_probe::probe_print;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sign_in_probe <data folder>\n");
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto context = config::build_application_context();
  if (!context) {
    std::fprintf(stderr, "no configuration: %s\n", context.error().message.c_str());
    return 1;
  }
  const char* base = std::getenv("QL_PROBE_LOCAL_API_BASE");
  if (!base) {
    std::fprintf(stderr, "QL_PROBE_LOCAL_API_BASE is not set\n");
    return 2;
  }
  cloud::apply_stored_local_api_base(std::string_view(base));

  Runtime runtime;
  platform::WebKitShellOptions options;
  options.version = context->config.version;
  options.identifier = context->config.identifier;
  options.data_dir = argv[1];
  options.app_scheme = [](const platform::SchemeRequest&) {
    platform::SchemeResponse answer;
    answer.status = 404;
    return answer;
  };
  auto shell = platform::WebKitShell::start(runtime, std::move(options));
  if (!shell) {
    std::fprintf(stderr, "the shell did not start: %s\n", shell.error().message.c_str());
    return 1;
  }

  EventBus events;
  SettingsStores settings;
  const std::filesystem::path folder = argv[1];
  auto store = std::make_shared<auth::TokenStore>(auth::TokenStoreOptions{
      std::make_shared<platform::SimCredentialStore>(), runtime.clock_ptr(), [folder] { return std::optional(folder); }});
  auto cloud = cloud::make_cloud_services(runtime, events, settings, cloud::cloud_http_clients(), nullptr,
                                          std::make_shared<ServiceSlot<cloud::TokenStore>>(store));
  const auto sign_in = auth::make_sign_in_services(std::move(cloud), **shell, store);

  events.listen_all([&](const std::string& name, const EventBus::Payload& payload) {
    probe_print(fmt::format("[probe] event {} {}", name, payload.dump()));
    if (name != "auth-completed") return;
    auto tokens = store->read_token_record();
    auto record = tokens ? auth::read_stored_tokens(*tokens) : Result<auth::StoredTokens>(std::unexpected(tokens.error()));
    probe_print(fmt::format("[probe] signed in {} window {}",
                            record ? record->environment.value_or("?") : record.error().message,
                            (*shell)->has_window("auth") ? "open" : "closed"));
  });

  auto url =
      auth::start_auth_flow(sign_in, cloud::QuilloryEnvironment::Local, [] { probe_print("[probe] tray relabelled"); });
  probe_print(url ? "[probe] started " + *url : "[probe] start failed " + url.error().message);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  shell->reset();
  runtime.stop();
  return 0;
}
