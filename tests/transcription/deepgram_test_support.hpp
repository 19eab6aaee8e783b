#pragma once
// An application on the manual runtime whose Deepgram service is a loopback
// fake: the program's code connects to it over real sockets while the test
// moves the program's clock by hand. Network work completes in real time,
// so the test pumps the runtime (without moving its clock) until what it
// waits for has happened.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/net/fake_deepgram.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/transcription_services.hpp"
#include "transcription/deepgram_service.hpp"

namespace ql::transcription::test {

using namespace std::chrono_literals;

struct DeepgramFixture : ql::test::ManualRuntimePump {
  ql::test::FakeDeepgram fake;
  ql::test::RealApp real;
  platform::AppHandle& app = real.app;
  std::shared_ptr<FixedDeepgramKeys> keys = std::make_shared<FixedDeepgramKeys>("K");

  // The transcription services' Deepgram service; a test may point it
  // elsewhere before it connects.
  std::shared_ptr<DeepgramService> service = std::make_shared<DeepgramService>();
  TranscriptionServices speech = ql::test::transcription_services(real.app, service);

  DeepgramFixture() {
    service->base_url = fake.base_url();
    service->keys = keys;
    pumped_runtime = real.runtime.get();
  }

  Runtime& rt() { return *real.runtime; }
};

}  // namespace ql::transcription::test
