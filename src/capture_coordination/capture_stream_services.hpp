#pragma once
// What the capture client's transcript relay, recording-event reports,
// hosted recording control and canonical transcript follower work with:
// the cloud services record (sign-in, environment, shared clients, and the
// settings that keep the capture installation id), the library's database (absent until it is opened; the follower then keeps
// no transcript), and the process-wide state of those parts
// (capture_stream_state.hpp). Built once by the program's wiring
// (src/program/capture_stream_services.cpp) and put under management for
// the command bodies; a test builds it over its own parts
// (tests/support/capture_stream_services.hpp).
//
// Copies are cheap and share everything: the detached senders and push
// loops take the record by value.

#include <memory>
#include <string>

#include "capture_coordination/capture_stream_state.hpp"
#include "cloud/cloud_services.hpp"
#include "core/service_slot.hpp"

namespace ql::db {
class Database;
}

namespace ql::capture_coordination {

struct CaptureStreamServices {
  cloud::CloudServices cloud;
  std::shared_ptr<WeakServiceSlot<db::Database>> database = std::make_shared<WeakServiceSlot<db::Database>>();
  // Never null.
  std::shared_ptr<CaptureStreamState> state = std::make_shared<CaptureStreamState>();
};

}  // namespace ql::capture_coordination
