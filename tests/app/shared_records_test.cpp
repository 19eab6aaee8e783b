/*
 * Pins down, to the exact character, how small records are written to JSON and read back from it.
 * Writers are checked by comparing their output text, so member order and number format count.
 * Readers are driven by tables in which a row holds either the expected value or the full error
 * message. The tests share no state; the two event tests each start from a fresh sample_event().
 */
#include <gtest/gtest.h>

#include "app/shared_records.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

// Fields not set here keep their defaults, which the first test expects to see as null or false.
// The result is returned by value, so a test may change its own copy.
MeetingDebugEvent sample_event() {
  MeetingDebugEvent e;
  e.event_type = "tick";
  e.trigger_stage = "none";
  e.recorded_at = "2026-12-16T20:00:00.000Z";
  e.tick = 42;
  e.detect_duration_ms = 17;
  e.app_name = "Zoom";
  e.confidence = 0.7f;
  e.raw_is_active = true;
  e.detection_mode = "advanced";
  e.detection_sensitivity = "medium";
  e.detection_sensitivity_threshold = 0.55f;
  e.detection_sensitivity_description = "Balanced";
  e.auto_record_threshold = "high";
  e.auto_record_threshold_value = 0.8f;
  e.auto_record_threshold_description = "Strict";
  e.grace_period_seconds = 30;
  e.reason = "below threshold";
  return e;
}

// nlohmann's default object sorts its keys, which would put appName first. The serialiser has to
// return a kind of object that keeps the order of insertion, or this comparison fails.
TEST(MeetingDebugEvent, MembersInOrderWithNullsAndShortestFloats) {
  auto j = serialize_meeting_debug_event(sample_event()).value();
  EXPECT_EQ(j.dump(),
            R"({"eventType":"tick","triggerStage":"none","recordedAt":"2026-12-16T20:00:00.000Z","tick":42,)"
            R"("detectDurationMs":17,"appName":"Zoom","meetingUrl":null,"detectionMethod":null,"confidence":0.7,)"
            R"("rawIsActive":true,"computedIsActive":false,"previousMeetingActive":false,)"
            R"("previousAboveAutoThreshold":false,"meetsDetectionThreshold":false,"meetsAutoRecordThreshold":false,)"
            R"("meetsEndThreshold":false,"detectionMode":"advanced","detectionSensitivity":"medium",)"
            R"("detectionSensitivityThreshold":0.55,"detectionSensitivityDescription":"Balanced",)"
            R"("autoRecordThreshold":"high","autoRecordThresholdValue":0.8,"autoRecordThresholdDescription":"Strict",)"
            R"("autoRecordEnabled":false,"autoStopEnabled":false,"gracePeriodSeconds":30,"graceElapsedSeconds":null,)"
            R"("recordingId":null,"recordingIdBefore":null,"reason":"below threshold"})");
  // An unset evidence field is left out altogether, while the other unset optionals are written as
  // null and count among the 30.
  EXPECT_EQ(j.size(), 30u);
  EXPECT_FALSE(j.contains("meetingEvidence"));
}

TEST(MeetingDebugEvent, EvidenceIsTheLastMember) {
  auto e = sample_event();
  e.meeting_evidence = json{{"signals", json::array({"udp", "window"})}};
  e.grace_elapsed_seconds = 12;
  // JSON has no NaN, so the confidence becomes null. It stays a member, and the total rises from
  // 30 to 31 through the evidence alone.
  e.confidence = std::numeric_limits<float>::quiet_NaN();
  auto j = serialize_meeting_debug_event(e).value();
  EXPECT_EQ(j.size(), 31u);
  EXPECT_EQ(j.items().begin().key(), "eventType");
  EXPECT_EQ(std::prev(j.end()).key(), "meetingEvidence");
  EXPECT_EQ(j["meetingEvidence"].dump(), R"({"signals":["udp","window"]})");
  EXPECT_EQ(j["graceElapsedSeconds"], 12);
  EXPECT_TRUE(j["confidence"].is_null());
}

// A float widened to double shows digits it never had: 0.1f would print as 0.10000000149011612.
// f32_json must give the shortest text that reads back as the same float, and a whole number keeps
// its ".0".
TEST(F32Json, ShortestFormOfTheFloat) {
  struct Case {
    float value;
    const char* text;
  };
  for (auto [value, text] : std::vector<Case>{{0.7f, "0.7"}, {0.1f, "0.1"}, {1.0f, "1.0"}, {0.0f, "0.0"},
                                              {3.4028235e38f, "3.4028235e+38"}, {-0.25f, "-0.25"}}) {
    EXPECT_EQ(f32_json(value).dump(), text) << value;
  }
  EXPECT_EQ(f32_json(std::numeric_limits<float>::infinity()).dump(), "null");
}

TEST(Capabilities, ReaderTable) {
  struct Case {
    const char* text;
    // Empty in the rows that must be refused; error then holds the full message.
    std::optional<Capabilities> ok;
    const char* error;
  };
  using W = WriteMode;
  // The write mode may be a plain name or an object with that name as its one key and null as its
  // value, and the whole record may be an array in field order. Unknown members are skipped even
  // when repeated, but a repeated known one is an error. Names are case-sensitive. The column is
  // where reading stopped: 50 in the duplicate row is the closing quote of the second canManage,
  // and 22 in the row without canManage is the closing brace.
  for (const auto& c : std::vector<Case>{
           {R"({"writeMode":"legacy","canManage":true})", Capabilities{W::Legacy, true}, ""},
           {R"( { "canManage" : false , "writeMode" : "canonical" , "extra": [1, {"a": 2}] } )",
            Capabilities{W::Canonical, false}, ""},
           {R"({"writeMode":{"canonical":null},"canManage":true})", Capabilities{W::Canonical, true}, ""},
           {R"({"writeMode": { "legacy" : null },"canManage":false})", Capabilities{W::Legacy, false}, ""},
           {R"(["canonical", true])", Capabilities{W::Canonical, true}, ""},
           {R"({"writeMode":"legacy","extra":1,"extra":2,"canManage":true})", Capabilities{W::Legacy, true}, ""},
           {R"({"writeMode":"legacy"})", std::nullopt, "missing field `canManage` at line 1 column 22"},
           {R"({"canManage":true})", std::nullopt, "missing field `writeMode` at line 1 column 18"},
           {R"({"writeMode":"legacy","canManage":true,"canManage":false})", std::nullopt,
            "duplicate field `canManage` at line 1 column 50"},
           {R"({"writeMode":"Legacy","canManage":true})", std::nullopt,
            "unknown variant `Legacy`, expected `legacy` or `canonical` at line 1 column 21"},
           {R"({"writeMode":{"Canonical":null},"canManage":true})", std::nullopt,
            "unknown variant `Canonical`, expected `legacy` or `canonical` at line 1 column 25"},
           {R"({"writeMode":{"canonical":true},"canManage":true})", std::nullopt,
            "invalid type: boolean `true`, expected unit at line 1 column 30"},
           {R"({"writeMode":{},"canManage":true})", std::nullopt, "expected value at line 1 column 15"},
           {R"({"writeMode":{"legacy":null,"canonical":null},"canManage":true})", std::nullopt,
            "expected value at line 1 column 27"},
           {R"({"writeMode":1,"canManage":true})", std::nullopt, "expected value at line 1 column 14"},
           {R"({"writeMode":null,"canManage":true})", std::nullopt, "expected value at line 1 column 14"},
           {R"({"writeMode":["legacy"],"canManage":true})", std::nullopt, "expected value at line 1 column 14"},
           {R"({"writeMode":"legacy","canManage":"yes"})", std::nullopt,
            "invalid type: string \"yes\", expected a boolean at line 1 column 39"},
           {R"(["legacy"])", std::nullopt, "invalid length 1, expected struct Capabilities with 2 elements at line 1 column 10"},
           {R"(["legacy", true, 1])", std::nullopt, "trailing characters at line 1 column 18"},
           {R"("legacy")", std::nullopt, "invalid type: string \"legacy\", expected struct Capabilities at line 1 column 8"},
       }) {
    auto r = read_capabilities(c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.ok) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

// This reader takes a parsed value instead of text, so its messages carry no line or column.
TEST(Usage, ReaderTable) {
  struct Case {
    json value;
    std::optional<Usage> ok;
    const char* error;
  };
  // Both counts are u32: 4294967295 is the largest accepted, 4294967296 and -1 are invalid values,
  // and 1.5 is an invalid type. An array means input, then output, and must have exactly two
  // elements. Unknown members are ignored whatever their type, as the text in
  // cache_read_input_tokens shows.
  for (const auto& c : std::vector<Case>{
           {json{{"input_tokens", 12}, {"output_tokens", 0}}, Usage{12, 0}, ""},
           {json{{"input_tokens", 4294967295u}, {"output_tokens", 1}, {"cache_read_input_tokens", "x"}},
            Usage{4294967295u, 1}, ""},
           {json::array({3, 4}), Usage{3, 4}, ""},
           {json{{"input_tokens", -1}, {"output_tokens", 1}}, std::nullopt, "invalid value: integer `-1`, expected u32"},
           {json{{"input_tokens", 4294967296ull}, {"output_tokens", 1}}, std::nullopt,
            "invalid value: integer `4294967296`, expected u32"},
           {json{{"input_tokens", 1.5}, {"output_tokens", 1}}, std::nullopt,
            "invalid type: floating point `1.5`, expected u32"},
           {json{{"Input_tokens", 1}, {"output_tokens", 1}}, std::nullopt, "missing field `input_tokens`"},
           {json{{"input_tokens", 1}}, std::nullopt, "missing field `output_tokens`"},
           {json::array({1, 2, 3}), std::nullopt, "invalid length 3, expected fewer elements in array"},
           {json::array({1}), std::nullopt, "invalid length 1, expected struct Usage with 2 elements"},
           {json("usage"), std::nullopt, "invalid type: string \"usage\", expected struct Usage"},
       }) {
    auto r = read_usage(c.value);
    if (c.ok) {
      ASSERT_TRUE(r) << c.value.dump() << ": " << r.error().message;
      EXPECT_EQ(*r, *c.ok);
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error().message, c.error) << c.value.dump();
    }
  }
}

TEST(OllamaGenerateRequest, AppendsMembersInOrder) {
  // The starting text must survive, since the writer appends to out and does not clear it; the
  // second case therefore clears it first.
  std::string out = "prefix:";
  write_ollama_generate_request({"llama3", "Clean \"this\"", std::nullopt, false}, out);
  EXPECT_EQ(out, R"(prefix:{"model":"llama3","prompt":"Clean \"this\"","stream":false})");
  out.clear();
  // With a system text the member appears between prompt and stream. The first request has none,
  // and there the member is absent, not null.
  write_ollama_generate_request({"m", "p", "be brief", true}, out);
  EXPECT_EQ(out, R"({"model":"m","prompt":"p","system":"be brief","stream":true})");
}

// One matching row is enough: its source is "inherited", one of its labels is "inherited", or its
// principal type is "external_recipient".
TEST(AccessRule, InheritedOrExternal) {
  auto row = [](std::string type, std::string source, std::vector<std::string> labels) {
    AccessRow r;
    r.principal_type = std::move(type);
    r.source = std::move(source);
    r.source_labels = std::move(labels);
    return r;
  };
  AccessRow user = row("user", "direct", {});
  AccessRow group = row("group", "direct", {"team"});
  struct Case {
    std::vector<AccessRow> rows;
    bool expected;
  };
  // The last row differs from a match only in its capitals, so the comparison is exact. The third
  // begins with a plain user row, so the search must go on past it.
  for (const auto& [rows, expected] : std::vector<Case>{
           {{}, false},
           {{user, group}, false},
           {{user, row("group", "direct", {"team", "inherited"})}, true},
           {{row("user", "inherited", {})}, true},
           {{row("external_recipient", "direct", {})}, true},
           {{row("user", "Inherited", {"INHERITED"}), row("External_recipient", "direct", {})}, false},
       }) {
    EXPECT_EQ(has_inherited_or_external_access(rows), expected);
  }
}

// Members the record does not hold, such as model and context, are skipped, but response and done
// are both required.
TEST(GenerateChunk, ReadFromTheReplyText) {
  auto chunk = ql::json::read<GenerateChunk>(R"({"model":"m","response":"hi","done":true,"total_duration":12,"context":[1,2]})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, (GenerateChunk{"hi", true}));
  struct Case {
    const char* text;
    const char* error;
  };
  // A null response is refused, not taken as empty text. A duplicate is reported before its value
  // is read: column 35 is the closing quote of the second done.
  for (const auto& c : std::vector<Case>{
           {R"({"response":"hi"})", "missing field `done` at line 1 column 17"},
           {R"({"done":false})", "missing field `response` at line 1 column 14"},
           {R"({"response":"a","done":false,"done":true})", "duplicate field `done` at line 1 column 35"},
           {R"({"response":null,"done":true})", "invalid type: null, expected a string at line 1 column 16"},
       }) {
    auto r = ql::json::read<GenerateChunk>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace ql::app::test
