#pragma once
// Desktop notifications: a title and a body shown by the desktop's
// notification service. The desktop host shows them through libnotify;
// tests use SimNotifications.

#include <string>

#include "core/error.hpp"

namespace ql::platform {

struct Notification {
  std::string title;
  std::string body;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows `notification` and returns without waiting for the user. Fails
  // with the service's error text (no notification service running, ...).
  // Safe for concurrent use.
  virtual Result<void> show(const Notification& notification) = 0;
};

}  // namespace ql::platform
