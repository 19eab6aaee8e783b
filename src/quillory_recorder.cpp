// The program's entry: installs the logger first, so every later step is
// captured, then runs the application until it is asked to quit.

#include <csignal>
#include <future>

#include <boost/asio/signal_set.hpp>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"

int main(int argc, char** argv) {
  ql::log::install_logger();
  QL_WARN("[BUILD]", "Quillory Dozovoza {} starting ({} arguments)", QL_VERSION, argc - 1);
  (void)argv;

  ql::SettingsStores stores;
  ql::log::configure_logging_from_settings(stores);

  ql::Runtime runtime;
  boost::asio::signal_set signals(runtime.executor(), SIGINT, SIGTERM);
  std::promise<void> quit;
  signals.async_wait([&](auto, int) { quit.set_value(); });
  quit.get_future().wait();
  QL_WARN("[BUILD]", "Quillory Dozovoza stopping");
  ql::log::logger()->flush();
  return 0;
}
