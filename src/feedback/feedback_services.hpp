#pragma once
// What sending feedback works with: the cloud services record (the runtime
// whose clock bounds both routes, the settings the report snapshots, the
// signed-in user's token and environment for the feedback API), the
// language models' record (the models in use the report names), and the
// parts of the program the report describes: the audio devices, the
// start-up health with its crash reports, the shared application state and
// the library's database. Built once by the program's wiring
// (src/program/cloud_services.cpp) and put under management for the
// feedback command; the set-up step makes the start-up health, the state
// and the database, so they sit in slots the wiring fills once set-up has
// run. An empty slot or a null pointer is a part the program has not got:
// the report then carries default values for it, as it always did.
//
// Every member is a copy of a record of references or a shared pointer, so
// a copy is cheap and refers to the same services.

#include <memory>

#include "app/app_state.hpp"
#include "cloud/cloud_services.hpp"
#include "core/service_slot.hpp"
#include "llm/llm_services.hpp"

namespace ql::app {
class StartupHealth;
}  // namespace ql::app

namespace ql::audio {
class AudioDevices;
}  // namespace ql::audio

namespace ql::db {
class Database;
}  // namespace ql::db

namespace ql::feedback {

struct FeedbackServices {
  cloud::CloudServices cloud;
  // Never null.
  std::shared_ptr<llm::LlmServices> llm;
  // Null: no device listing in the report.
  std::shared_ptr<audio::AudioDevices> audio_devices;
  // Never null; each empty until set-up has made its part.
  std::shared_ptr<ServiceSlot<app::StartupHealth>> startup_health;
  std::shared_ptr<ServiceSlot<app::SharedAppState>> app_state;
  std::shared_ptr<ServiceSlot<db::Database>> database;

  Runtime& runtime() const { return cloud.runtime; }
};

// A record over `cloud`, `llm` and `audio_devices` with empty slots.
FeedbackServices make_feedback_services(cloud::CloudServices cloud, std::shared_ptr<llm::LlmServices> llm,
                                        std::shared_ptr<audio::AudioDevices> audio_devices = nullptr);

}  // namespace ql::feedback
