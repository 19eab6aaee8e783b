/*
 * Checks how the chosen microphone is stored, how a capture session reports its progress and what
 * state listeners are shown. A session starts from a selection, takes the requested device with a
 * generation number, and reports success or failure under both. A new selection or a new session
 * makes older reports stale. State changes are compared through JSON snapshots and through the
 * events recorded on the fixture's bus.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "audio/capture_session.hpp"
#include "audio/microphone_state.hpp"
#include "core/long_text.hpp"
#include "device_test_support.hpp"

namespace ql::audio {
namespace {

using test::DeviceFixture;
using nlohmann::json;

json state_json(std::optional<std::string> requested, std::optional<std::string> active, std::string status,
                std::optional<std::string> error) {
  // An absent value becomes an explicit JSON null, so the key is still present in the expected
  // object.
  auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"requestedDevice", opt(requested)}, {"activeDevice", opt(active)}, {"status", status}, {"error", opt(error)}};
}

// Turns ordered JSON into the default kind by way of its text, so comparisons do not depend on key
// order.
json as_json(const nlohmann::ordered_json& v) { return json::parse(v.dump()); }

struct MicrophoneStateTest : ::testing::Test, DeviceFixture {
  int reinit_requests = 0;
  std::vector<std::optional<std::string>> warm_selections;
  // The hooks write to the two members above through this, so those are declared first. They
  // record calls instead of touching a real stream, which lets a test see that a failed change
  // triggers neither.
  MicrophoneCaptureState mic{MicrophoneSelectionHooks{
      [this] { ++reinit_requests; },
      [this](EventBus&, const std::optional<std::string>& s) { warm_selections.push_back(s); }}};
  EventRecorder recorder{events};
};

// Blank text and the default keyword, trimmed and in any case, mean no selection. The keyword
// needs its hyphen: "system default" with a space is kept as a device name.
TEST(NormalizeDeviceSelectionTest, Table) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {"  System-Default ", std::nullopt},
      {"SYSTEM-DEFAULT", std::nullopt},
      {"system default", "system default"},
      {"  Desk Mic  ", "Desk Mic"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_device_selection(in), out) << in.value_or("<none>");
}

TEST_F(MicrophoneStateTest, SystemDefaultStoresNullAndReplyEqualsEvent) {
  auto reply = mic.set_microphone_device(settings, events, std::string("  System-Default "));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(stored()["preferred_microphone"], json(nullptr));
  // No session is running, so the status is idle and there is no active device.
  EXPECT_EQ(as_json(*reply), state_json(std::nullopt, std::nullopt, "idle", std::nullopt));
  auto payloads = recorder.payloads_of("microphone-capture-state");
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], as_json(*reply));
  EXPECT_EQ(reinit_requests, 1);
  // The hook receives the normalized selection, not the text that was typed.
  EXPECT_EQ(warm_selections, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(MicrophoneStateTest, NameIsStoredTrimmed) {
  ASSERT_TRUE(mic.set_microphone_device(settings, events, std::string("  Desk Mic ")));
  EXPECT_EQ(stored()["preferred_microphone"], "Desk Mic");
  EXPECT_EQ(as_json(mic.snapshot())["requestedDevice"], "Desk Mic");
}

TEST_F(MicrophoneStateTest, FailedSaveRollsBackAndChangesNothing) {
  write_settings({{"preferred_microphone", "Old Mic"}});
  // The change below saves through this same store, so replacing its writer makes that save fail.
  auto store = settings.open(settings_path()).value();
  store->set_writer_for_testing([](const std::filesystem::path&, std::string_view) -> Result<void> {
    return fail("disk full");
  });
  auto reply = mic.set_microphone_device(settings, events, std::string("New Mic"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "disk full");
  // The value in memory is back to the old one, in step with what the failed write left on disk.
  // No event and no hook call follow, so listeners never see the rejected device.
  EXPECT_EQ(store->get("preferred_microphone"), json("Old Mic"));
  EXPECT_EQ(recorder.count("microphone-capture-state"), 0u);
  EXPECT_EQ(reinit_requests, 0);
  store->set_writer_for_testing(nullptr);
}

TEST_F(MicrophoneStateTest, GetStateReadsTheStoreOnlyOutsideACapture) {
  // Nothing is stored yet, so the legacy value passed by the caller is used, trimmed.
  EXPECT_EQ(as_json(mic.get_microphone_state(settings, std::string(" Legacy ")))["requestedDevice"], "Legacy");
  write_settings({{"preferred_microphone", 5}});
  // Once the key exists, it wins over the legacy value even if it is not a string; a number reads
  // as no selection.
  EXPECT_EQ(as_json(mic.get_microphone_state(settings, std::string("Legacy")))["requestedDevice"], json(nullptr));

  write_settings({{"preferred_microphone", "Desk Mic"}});
  auto session = mic.begin_microphone_session(settings, events, std::nullopt);
  // Changed behind the session's back. During a capture the state answers from the session, so it
  // still shows the device the session began with.
  write_settings({{"preferred_microphone", "Other"}});
  EXPECT_EQ(as_json(mic.get_microphone_state(settings, std::nullopt)),
            state_json("Desk Mic", std::nullopt, "switching", std::nullopt));
  mic.end_microphone_session(session);
}

TEST_F(MicrophoneStateTest, ReportsCarryingAnOlderGenerationAreIgnored) {
  auto session = mic.begin_microphone_session(settings, events, std::string("Desk Mic"));
  // The generation identifies this request; later reports must carry it to be accepted.
  auto [generation, device] = *mic.take_requested_microphone(session);
  EXPECT_EQ(device, "Desk Mic");
  ASSERT_TRUE(mic.mark_microphone_capturing(session, generation, "Desk Mic"));

  // The user picks another microphone during the recording.
  auto reply = mic.set_microphone_device(settings, events, std::string("USB Mic"));
  ASSERT_TRUE(reply);
  // The old microphone stays active until the new one is reported as capturing, hence the status
  // "switching" with both names.
  EXPECT_EQ(as_json(*reply), state_json("USB Mic", "Desk Mic", "switching", std::nullopt));

  recorder.clear();
  // The session is still valid but the generation is old, so the report is refused and no event
  // goes out.
  EXPECT_FALSE(mic.mark_microphone_capturing(session, generation, "Desk Mic"));
  EXPECT_EQ(recorder.count("microphone-capture-state"), 0u);
  mic.mark_microphone_unavailable(session, generation, "gone");
  EXPECT_EQ(recorder.count("microphone-capture-state"), 1u);  // emitted, unchanged
  EXPECT_EQ(as_json(mic.snapshot())["status"], "switching");

  // Asking again yields the new device with its current generation, and a failure reported under
  // that one does take effect.
  auto current = *mic.take_requested_microphone(session);
  EXPECT_EQ(current.second, "USB Mic");
  mic.mark_microphone_unavailable(session, current.first, "Microphone 'USB Mic' is unavailable.");
  mic.end_microphone_session(session);
  // "unavailable" and its error outlive the session.
  EXPECT_EQ(as_json(mic.snapshot()),
            state_json("USB Mic", std::nullopt, "unavailable", "Microphone 'USB Mic' is unavailable."));
  // An ended session's handle no longer yields a request.
  EXPECT_FALSE(mic.take_requested_microphone(session).has_value());
}

TEST_F(MicrophoneStateTest, NewSessionSupersedesTheOldHandle) {
  auto first = mic.begin_microphone_session(settings, events, std::nullopt);
  auto second = mic.begin_microphone_session(settings, events, std::nullopt);
  // The generation comes from the second session, so the refusal below is due to the old handle
  // and not to an old number.
  auto gen = mic.take_requested_microphone(second)->first;
  EXPECT_FALSE(mic.mark_microphone_capturing(first, gen, "Old"));
  mic.end_microphone_session(first);  // stale: changes nothing
  // Would fail if ending the first handle had closed the session that replaced it.
  EXPECT_TRUE(mic.mark_microphone_capturing(second, gen, "New"));
  EXPECT_EQ(as_json(mic.snapshot()), state_json(std::nullopt, "New", "capturing", std::nullopt));
  mic.end_microphone_session(second);
  EXPECT_EQ(as_json(mic.snapshot())["status"], "idle");
}

// A start's micDeviceId of 900 KB names no device: the selection is still
// matched whole, but the state's events and replies and the resolution's
// error carry it cut as a log line is, whatever the number of windows they
// reach.
TEST_F(MicrophoneStateTest, AnOverLongSelectionIsCutInTheEventsAndTheError) {
  const std::string huge(900'000, 'm');
  // The extra 32 bytes leave room for the note that says how much was cut.
  const std::size_t bound = log::kMaxLineBytes + 32;
  auto session = mic.begin_microphone_session(settings, events, huge);
  auto [generation, device] = *mic.take_requested_microphone(session);
  // The device handed to the capture side is uncut, since matching needs the full text.
  EXPECT_EQ(device, huge);
  host->plug(platform::SimDevice{"mic-1", "Desk Mic", true, false});
  const auto resolved = mic_unavailable_message(*host, device);
  ASSERT_FALSE(resolved);
  EXPECT_LE(resolved.error().message.size(), bound);
  EXPECT_TRUE(resolved.error().message.starts_with("Microphone 'mmm")) << resolved.error().message.substr(0, 40);
  EXPECT_TRUE(resolved.error().message.ends_with("bytes cut]")) << resolved.error().message.substr(bound - 40);
  mic.mark_microphone_unavailable(session, generation, resolved.error().message);
  mic.end_microphone_session(session);

  const auto payloads = recorder.payload_texts_of("microphone-capture-state");
  // One event each for beginning the session, reporting the failure and ending the session.
  ASSERT_EQ(payloads.size(), 3u);
  // A payload can hold two cut texts, the requested device and the error, plus up to 100 bytes for
  // the rest of the JSON.
  for (const auto& payload : payloads) EXPECT_LE(payload.size(), 2 * bound + 100);
  const auto shown = as_json(mic.snapshot());
  EXPECT_EQ(shown["status"], "unavailable");
  EXPECT_EQ(shown["requestedDevice"].get<std::string>().substr(0, 4), "mmmm");
  EXPECT_LE(shown["requestedDevice"].get<std::string>().size(), bound);
}

}  // namespace
}  // namespace ql::audio
