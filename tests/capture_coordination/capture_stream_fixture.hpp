#pragma once
// The capture tests' application (capture_fixture.hpp) with the capture
// client's stream services record over it, the fake's capture stream
// endpoints, and the pump of its manual runtime: network work completes
// in real time while the test moves the clock.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "capture_coordination/capture_stream_services.hpp"
#include "capture_fixture.hpp"
#include "core/event_bus.hpp"
#include "support/capture_stream_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud_capture_streams.hpp"
#include "support/pump.hpp"

namespace ql::capture_coordination::test {

class CaptureStreamTest : public CaptureCloudTest, public ::ql::test::ManualRuntimePump {
 protected:
  CaptureStreamTest() { pumped_runtime = runtime.get(); }

  // The requests to "/v3/rest/recorder/captures/<tail>".
  std::vector<net::ServerRequest> capture_requests(std::string_view tail) const {
    return fake.requests_to(::ql::test::FakeCaptureStreams::path(tail));
  }
  bool wait_for_requests(std::string_view tail, std::size_t n) {
    return pump_until([&] { return capture_requests(tail).size() >= n; });
  }
  // As wait_for_requests, and until the fake has sent every answer in
  // full: a script changed after this reaches later requests only.
  bool wait_for_answers(std::string_view tail, std::size_t n) {
    return pump_until([&] { return capture_requests(tail).size() >= n && fake.server().requests_in_hand() == 0; });
  }

  ::ql::test::FakeCaptureStreams& endpoints() { return fake.capture_streams(); }

  // Moves the clock 100 ms at a time, with a little real time after each,
  // until `done`: for tasks that may be waiting on the network or on the
  // clock, whichever comes first. False after `steps` steps.
  bool advance_until(const std::function<bool()>& done, int steps = 100) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
      pump_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  CaptureStreamServices streams = ::ql::test::capture_stream_services(app, *cloud);
  EventRecorder events{app.events};
  ::ql::test::LogCapture logs;
};

}  // namespace ql::capture_coordination::test
