#pragma once
// The desktop's notification service on a private session bus, as a test
// plays it: it owns org.freedesktop.Notifications, answers what a client
// asks of the service, and keeps each notification it is shown.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::test {

struct DesktopNotification {
  std::string app_name;
  std::string summary;
  std::string body;
};

class NotificationInbox {
 public:
  NotificationInbox();
  ~NotificationInbox();
  NotificationInbox(const NotificationInbox&) = delete;
  NotificationInbox& operator=(const NotificationInbox&) = delete;

  // Connects to the bus at `bus_address` and takes the service's name.
  Result<void> start(const std::string& bus_address);
  // The notifications shown so far, once there is at least one or `timeout`
  // has passed.
  std::vector<DesktopNotification> wait_for_any(std::chrono::milliseconds timeout);

  struct Service;

 private:
  std::unique_ptr<Service> service_;
};

}  // namespace ql::test
