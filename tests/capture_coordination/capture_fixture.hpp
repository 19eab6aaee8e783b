#pragma once
// An application over a manual runtime, signed in ("token-1") to the TLS
// fake cloud with "ws-1" selected, and the helpers the capture tests share:
// the settings store, and a capture request driven to its end.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/nlohmann.hpp"
#include "platform/app_settings.hpp"
#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/real_app.hpp"

namespace ql::capture_coordination::test {

class CaptureCloudTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  CaptureCloudTest() {
    settings_store()->set("selected_workspace", "ws-1");
    fake.accept_any_token();
  }

  std::shared_ptr<SettingsStore> settings_store() {
    auto opened = platform::open_app_settings_file(app, "settings.json");
    if (!opened) throw std::runtime_error(opened.error().message);
    return *opened;
  }
  // The settings file as saved on disk.
  nlohmann::json saved_settings() {
    auto reopened = SettingsStore::open(home.app_data() / "settings.json");
    return reopened ? (*reopened)->entries() : nlohmann::json();
  }

  template <class T>
  T run(Task<T> task) {
    return runtime->block_on(std::move(task));
  }

  ::ql::test::FakeCloud fake;
  ::ql::test::FakeCloudServices cloud{app, fake, "token-1"};
};

}  // namespace ql::capture_coordination::test
