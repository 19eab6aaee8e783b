#pragma once
// One D-Bus object that a test plays on a private session bus (the tray's
// watcher, the desktop's notification service): it owns a well-known name
// and answers its interface's calls on a thread of its own, with its own
// GLib main context, until it is destroyed.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/error.hpp"

namespace ql::test {

struct BusObject {
  const char* name = nullptr;  // the well-known name it owns
  const char* path = nullptr;
  const char* xml = nullptr;  // introspection data of its one interface
  GDBusInterfaceMethodCallFunc on_call = nullptr;
  GDBusInterfaceGetPropertyFunc on_get = nullptr;
  void* data = nullptr;  // handed to on_call and on_get
};

class BusService {
 public:
  BusService() = default;
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Connects to the bus at `address`, exports the object and takes its name;
  // `what` names the service in the errors ("<what> did not come up",
  // "<what> could not take its name: ...").
  Result<void> start(const std::string& address, const BusObject& object, const std::string& what);
  // The service's connection (its calls are safe from any thread).
  GDBusConnection* connection() const { return bus_; }

 private:
  void run(const std::string& address, const BusObject& object);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusInterfaceVTable vtable_{};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace ql::test
