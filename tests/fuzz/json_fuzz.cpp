// Mutation fuzzing of the JSON reader. Each input goes through the text
// reader for several record shapes (the test shapes and the workspace
// replies), through the value-tree parser and then the value-tree reader,
// and through the writer; what reads as a workspace reply also goes through
// its conversions. Invariants that must hold for every input are checked and
// any violation aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/bot_transcript_stream_event.hpp"
#include "cloud/calendar_records.hpp"
#include "cloud/canonical_transcript.hpp"
#include "cloud/collection_requests.hpp"
#include "cloud/dazize_desktop_playback.hpp"
#include "cloud/participant_assignment.hpp"
#include "cloud/people_records.hpp"
#include "cloud/recording_card.hpp"
#include "cloud/recording_media.hpp"
#include "cloud/recording_records.hpp"
#include "cloud/recording_requests.hpp"
#include "cloud/rest_replies.hpp"
#include "cloud/search_requests.hpp"
#include "cloud/series_directory.hpp"
#include "cloud/sharing_state.hpp"
#include "cloud/summary_template_requests.hpp"
#include "cloud/workspace_search_reply.hpp"
#include "dazize_desktop/dazize_desktop_requests.hpp"
#include "db/calendar_event.hpp"
#include "db/conversions.hpp"
#include "feedback/feedback_frontend_context.hpp"
#include "fuzz/fuzz_run.hpp"
#include "json/codec.hpp"
#include "json/records.hpp"
#include "llm/ollama_wire.hpp"
#include "llm/transcript_segment_input.hpp"
#include "meeting/meeting_context.hpp"
#include "providers/chat_message.hpp"
#include "recordings/folder_inputs.hpp"
#include "recordings/local_template.hpp"
#include "recordings/storage_preferences.hpp"
#include "screen_recording/screen_capture_source.hpp"
#include "summaries/chat_history_message.hpp"
#include "transcription/transcript_chunk_message.hpp"

namespace {

using namespace ql::json;
using namespace ql::json::test;

// Reports a broken invariant and ends the process, so the first failure stops the whole run.
// Because it never returns, callers go on to dereference a result straight after the check that
// reported it missing, as one_input does with `back`. Changing it to return would make those
// dereferences undefined.
[[noreturn]] void violation(const char* what, std::string_view input, std::string_view detail) {
  // The views need not end in a NUL, so each is printed with an explicit int precision. The input
  // is cut to 2000 bytes while its full size is printed: an input of 5000 bytes shows "5000 bytes"
  // and at most its first 2000. Printing also stops at a NUL byte, so the text shown can be
  // shorter still.
  std::fprintf(stderr, "fuzz invariant violated: %s\ninput (%zu bytes): %.*s\ndetail: %.*s\n", what, input.size(),
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data(),
               static_cast<int>(detail.size()), detail.data());
  // The abort is what makes a failure visible to a test runner or fuzzing engine, since both entry
  // points at the end of the file otherwise return 0 whatever the input.
  std::abort();
}

bool has_position(const std::string& m) {
  auto at = m.rfind(" at line ");
  return at != std::string::npos && m.find(" column ", at) != std::string::npos;
}

// Converts what was read; the outputs must write as JSON that parses.
template <class T>
void convert(std::string_view input, const T& record) {
  // Takes the written output as the detail and the fuzz input from the enclosing call, so that a
  // report shows both the text that started it and the JSON that came out wrong.
  auto check = [&](const std::string& written) {
    if (!parse(written)) violation("converted record does not write valid JSON", input, written);
  };
  // The branch is chosen at compile time by record type. A type with no branch here gets no
  // conversion checks, so both_modes can call this for every record, and a new conversion needs
  // its own branch to be covered.
  if constexpr (std::is_same_v<T, ql::cloud::RecordingsGraphQlResponse>) {
    for (const auto& row : record.interview) {
      auto card = ql::cloud::raw_recording_to_card(row);
      const std::string written = write(card);
      check(written);
      // A card must survive writing and reading unchanged. Comparing with == catches a field that
      // is dropped or altered on the way, which checking for valid JSON alone would miss.
      auto back = read<ql::cloud::CloudRecordingCard>(written);
      if (!back || !(*back == card)) violation("card does not read back", input, written);
    }
  } else if constexpr (std::is_same_v<T, ql::cloud::SeriesDirectoryGraphQlResponse>) {
    auto series = ql::cloud::group_series_directory(record.interview);
    // Summed in 64 bits so that adding up the counts does not wrap and hide an excess.
    std::uint64_t counted = 0;
    for (const auto& entry : series) counted += entry.recordingCount;
    // Grouping may leave rows out but must not count one twice. With two rows given, counts adding
    // up to 0, 1 or 2 pass and a total of 3 aborts.
    if (counted > record.interview.size()) violation("series count more rows than given", input, write(series));
    check(write(series));
  } else if constexpr (std::is_same_v<T, ql::cloud::CanonicalSnapshotGraphQlResponse>) {
    for (const auto& snapshot : record.interview) {
      auto transcript = ql::cloud::canonical_snapshot_to_transcript(snapshot);
      // The conversion may drop or merge sentences and attendees, so smaller results are fine;
      // more segments or attendees than the snapshot held means that something was duplicated or
      // made up.
      if (transcript.segments.size() > snapshot.sentences.size() ||
          transcript.attendees.size() > snapshot.attendees.size())
        violation("transcript grew", input, transcript.id);
      // A sentence that leaves no text must not come out as a segment.
      for (const auto& segment : transcript.segments)
        if (segment.text.empty()) violation("empty segment", input, transcript.id);
    }
  }
}

// Reads the same input as T along both paths: straight from the text, and from the tree that
// one_input has already parsed. A refusal is a normal outcome on either path; what is checked is
// the form of the error and that a record read from text can be written and read again. The two
// outcomes are not compared with each other.
template <class T>
void both_modes(std::string_view text, const ql::Result<nlohmann::json>& tree) {
  auto from_text = read<T>(text);
  if (from_text) convert(text, *from_text);
  // The text reader knows where it stopped, so each of its errors must name a line and column,
  // even for empty input.
  if (!from_text && !has_position(from_text.error().message))
    violation("text error without position", text, from_text.error().message);
  if (from_text) {
    // What was read writes and reads back.
    auto again = read<T>(write(*from_text));
    // Only success is required here, not equality, so T needs no operator==. A value that changes
    // but still reads back is not reported.
    if (!again) violation("written record does not read back", text, again.error().message);
  }
  // When the text did not parse there is no tree to read, and only the text path is tested.
  if (tree) {
    auto from_tree = from_value<T>(*tree);
    // The tree keeps no line or column of the source text, so a position in one of its errors
    // could not be true.
    if (!from_tree && has_position(from_tree.error().message))
      violation("tree error with position", text, from_tree.error().message);
  }
}

// Runs all checks on one input. The tree is parsed first because its outcome decides which
// invariants apply and because every both_modes call reuses it. An input that does not parse still
// goes to all the readers, since they must refuse it in the right form too.
void one_input(std::string_view text) {
  // Holds either a tree or an error. The error is not a failure in itself, as most mutated inputs
  // are not expected to be well formed.
  auto tree = parse(text);
  // nlohmann::json stops reading at a NUL byte, so it cannot judge those.
  const bool comparable = text.find('\0') == std::string_view::npos;
  if (tree) {
    // The tree writes and parses back to itself.
    std::string written = write_value(*tree);
    // What the writer produces must be accepted by the parser, whatever unusual numbers, escapes
    // or nesting the input brought in.
    auto back = parse(written);
    if (!back) violation("written tree does not parse", text, back.error().message);
    // Compares the two written texts and not the trees, so the writer has to be deterministic:
    // equal values must give the same bytes, including number formatting and key order.
    if (write_value(*back) != written) violation("tree round trip differs", text, written);
    // The result is dropped; the call is made so that a crash or a sanitizer report in the
    // indented writer shows up.
    write_value_pretty(*tree);
    // This check and the one in the other branch make nlohmann::json the referee in both
    // directions: the parser may accept nothing that it refuses, and refuse nothing that it
    // accepts. accept() returns a bool and does not throw on malformed text.
    if (comparable && !nlohmann::json::accept(text))
      violation("accepted text a standard parser refuses", text, written);
  } else {
    const std::string& m = tree.error().message;
    if (!has_position(m)) violation("parse error without position", text, m);
    // Nesting too deep for the parser is the one refusal allowed to differ from the referee, and
    // it is recognised by its message. Rewording that message would turn deeply nested valid
    // inputs into violations.
    if (comparable && m.find("recursion limit exceeded") == std::string::npos && nlohmann::json::accept(text))
      violation("refused text a standard parser accepts", text, m);
  }
  // Every record type sees every input, whatever shape the input was meant for, so wrong types and
  // missing fields are tested along with the matching ones. A new record is covered by adding a
  // line here, and a seed of its shape helps mutations reach its fields.
  both_modes<Kinds>(text, tree);
  both_modes<Strict>(text, tree);
  both_modes<RawTranscriptResponse>(text, tree);
  // A list type expects an array at the top level, so object inputs test its refusal.
  both_modes<std::vector<WordResult>>(text, tree);
  both_modes<RawPersonName>(text, tree);
  // Command argument records and small replies of the application.
  both_modes<ql::cloud::ListCloudFoldersRequest>(text, tree);
  both_modes<ql::cloud::CreateQuillorySpaceRequest>(text, tree);
  both_modes<ql::cloud::UpsertQuillorySummaryTemplateRequest>(text, tree);
  both_modes<ql::cloud::AssignCloudParticipantRequest>(text, tree);
  both_modes<ql::cloud::SearchQuilloryWorkspaceRequest>(text, tree);
  both_modes<ql::cloud::ListCloudUpcomingEventsRequest>(text, tree);
  both_modes<ql::cloud::ListCloudPeopleRequest>(text, tree);
  both_modes<ql::recordings::UpdateRecordingFolderInput>(text, tree);
  both_modes<ql::recordings::Template>(text, tree);
  both_modes<ql::llm::GenerateChunk>(text, tree);
  both_modes<ql::transcription::TranscriptChunkMessage>(text, tree);
  both_modes<ql::cloud::RecordingsGraphQlResponse>(text, tree);
  both_modes<ql::cloud::PaginatedRecordingsGraphQlResponse>(text, tree);
  both_modes<ql::cloud::CalendarEventsGraphQlResponse>(text, tree);
  both_modes<ql::cloud::PeoplePickerGraphQlResponse>(text, tree);
  both_modes<ql::cloud::SeriesDirectoryGraphQlResponse>(text, tree);
  both_modes<ql::cloud::CanonicalSnapshotGraphQlResponse>(text, tree);
  // Arguments of the capture neighbours' commands.
  both_modes<ql::meeting::MeetingContext>(text, tree);
  both_modes<ql::db::CalendarEvent>(text, tree);
  both_modes<ql::screen_recording::ScreenCaptureSource>(text, tree);
  both_modes<ql::recordings::StoragePreferences>(text, tree);
  both_modes<std::vector<ql::providers::ChatMessage>>(text, tree);
  both_modes<std::vector<ql::summaries::ChatHistoryMessage>>(text, tree);
  both_modes<std::vector<ql::llm::TranscriptSegmentInput>>(text, tree);
  both_modes<ql::dazize_desktop::DazizeDesktopBridgeInitOptions>(text, tree);
  both_modes<ql::dazize_desktop::DazizeDesktopStartRecordingRequest>(text, tree);
  both_modes<ql::feedback::FeedbackFrontendContext>(text, tree);
  both_modes<std::vector<ql::db::FlushLiveTranscriptSegment>>(text, tree);
  // Workspace replies and the bot's stream events.
  both_modes<ql::cloud::BotTranscriptStreamEvent>(text, tree);
  both_modes<ql::cloud::SharingState>(text, tree);
  both_modes<ql::cloud::RawWorkspaceSearchResponse>(text, tree);
  both_modes<ql::cloud::RecordingMedia>(text, tree);
  both_modes<ql::cloud::NotionPagesResponse>(text, tree);
  both_modes<ql::cloud::RawRestFolderItemCreated>(text, tree);
  both_modes<ql::cloud::CallSearchResponse>(text, tree);
  both_modes<ql::cloud::DazizeDesktopPlaybackResponse>(text, tree);
  both_modes<ql::cloud::QuilloryPersonResponse>(text, tree);
}

// Starting inputs, each run once unchanged before any mutation and later used as splice material
// by mutate. Many records appear both as objects with named fields and as arrays with positional
// ones. Some values sit on limits, such as 18446744073709551615, the largest unsigned 64-bit
// number, and one object repeats a key. The list must not be empty, because the pool starts from
// it and an index is drawn from it.
const std::vector<std::string> kSeeds = {
    R"({"type":"utterance","recordingId":"r1","utterances":[{"recordingId":"r1","startSec":0.5,"endSec":1,"speaker":0,"text":"hi"}],"monologues":[]})",
    R"([{"word":"a","punctuated_word":"A.","start":0,"end":1.5,"confidence":0.9,"speaker":1},["b",null,1,2,0.5,null]])",
    R"({"text":"x","i64":-9223372036854775808,"i32":5,"u32":4294967295,"u64":18446744073709551615,"f64":1e-7,"flag":true,"items":["a","\u00e9\ud83d\ude00"],"folder":{"id":5,"name":null},"form":"both","pair":{"left":null},"single":"only","value":{"a":[1,{"b":null}]},"archived":false,"mode":"video"})",
    R"({"count":1,"name":"n","enabled":true,"ids":[1,2,3],"raw":[[[{}]]]})",
    R"(["last","first"])",
    R"({"id": 5, "id": 7, "zzz": {"deep": [1, 2, {"x": "\"\\\/\b\f\n\r\t"}]}})",
    "  {\n  \"first_name\" : \"a\" ,\n  \"last_name\":\"b\"\n}\n",
    "[1e400, -0, 0.0e+5, 123456789012345678901234567890]",
    R"({"context":{"workspaceId":"w","useStaging":null,"useLocal":true},"page":2,"pageSize":10,"filter":["a",null,true]})",
    R"([["w"],"Name",{"shared":null},null])",
    R"({"context":["w"],"userId":null,"templateId":"t","template":{"id":"t","name":"n","type":"sections","instructions":null,"sections":[["s","n","chat","cited","prose",null]],"isPreset":false,"createdAt":"2024"},"revision":"r"})",
    R"({"context":["w"],"assignment":{"kind":"assignSpeaker","recordingId":"r","speaker":-2,"personId":"p"}})",
    R"([["w"],["assignScreenName","s","p"]])",
    R"({"context":["w"],"query":"q","types":["person",{"folder":null}],"limit":5,"cursor":null})",
    R"([["w"],"2024-01-01",null,2,null,100])",
    R"({"name":"n","description":null,"folderName":"f","moveExistingRecordings":false,"useAsDefault":true})",
    R"(["t","n","i","d",[{"title":"a","prompt":"b","required":true}],false])",
    R"({"response":"hi","done":false,"text":"x","is_final":true})",
    // Workspace replies.
    R"({"interview":[{"id":1,"public_id":"p","name":"n","created_at":"2024-05-01T10:00:00","updated_at":"u","source":"s","started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:00:01.5Z","dazize_bot_id":"b","rich_summary_content":{"a":[1]},"summaries":[{"content":"c"}],"type":{"id":7,"name":"t"},"tags":[{"tag":{"id":"1","name":"x","created_automatically":true}}],"attendees":[{"id":2,"speaker":-1,"person":{"id":3,"user":{"id":4},"company":{"id":5,"name":"A"}},"screen_name":{"id":null,"name":"S"}}],"default_permissions":[{"user_id":4}],"calendar_event":{"id":6,"meeting_url":""},"interview_companies":[{"company":{"id":"5","name":"B"}}]}],"interview_aggregate":{"aggregate":{"count":1}}})",
    R"({"interview":[[1,"p","n",null,null,null,"c","u",null,null,null,null,90,true,null,null,null,null,null,null,null,null,null,null,null,null,null,"s",null,null,null,null,[],null,[],[],[],null]]})",
    R"({"interview":[{"id":2,"display_ts":"2024-03-05T10:00:00Z","calendar_event":{"ical_uid":" w ","title":"Weekly","is_recurring":true}},{"id":1,"display_ts":null,"calendar_event":["w",null,true]}]})",
    R"({"interview":[{"id":1,"public_id":"p","calendar_event":{"id":3,"start_time":"2024-05-01T10:00:00"},"sentences":[{"text":" hi ","start_sec":0,"end_sec":1.5,"speaker":0},["x",1,2,9223372036854775807]],"attendees":[{"speaker":0,"person":{"first_name":"Ann","email":"A@x"}},{"speaker":0,"screen_name":{"name":"a@X"}}]}]})",
    R"({"calendar_event":[{"id":1,"start_time":"s","end_time":"e","settings":[{"setting":"bot","value":{"on":true},"user":{"id":1,"person":{"id":2}}}],"attendees":[{"name":"A","is_organizer":true}]}]})",
    // Capture neighbours' arguments.
    R"({"eventId":"e","eventTitle":" t ","startTime":-1,"endTime":2,"attendees":["a"],"meetingUrl":null})",
    R"({"id":"e","title":"t","startTime":1,"endTime":2,"isAllDay":false,"calendarColor":[255,0,128],"attendees":[{"name":"A"},[null,"b@x"]]})",
    R"(["s","window","n",null,"data:",4294967295,0])",
    R"({"storageRoot":"/r","defaultRoot":"","projects":[{"id":"p","name":"n","folderName":"f"},["q","m","","g"]],"defaultProjectId":null,"compressLocalAudio":true})",
    R"([{"role":"user","content":"c","timestamp":"2024"},["assistant","d","t"]])",
    R"([{"text":"a","timestamp":-5},["b",9223372036854775807]])",
    R"({"apiUrl":null,"acquirePermissionsOnStartup":["microphone"],"testMode":true,"windowId":"w","uploadToken":"t"})",
    R"([null,"mic",true,null,false,"ws"])",
    R"([{"text":"t","source":"mic","speakerLabel":"Speaker 1"},["u","speaker"]])",
    // Stream events and workspace replies read from text.
    R"({"recordingId":"r","claimId":null,"utteranceKey":"u","revision":3,"text":"hi","startSeconds":1e3,"endSeconds":2,"isFinal":true})",
    R"({"resource":{"resourceType":"folder","publicId":"p"},"rows":[{"principalType":"user","principalPublicId":"u","source":"direct","sourceLabels":[],"canRemove":true}],"publicLink":{"enabled":false}})",
    R"({"results":[{"type":"person","id":"i","title":"t","highlights":[{"field":"f","text":"x"}],"related":{"personIds":["p"]}}],"nextCursor":"c","indexFreshness":{"status":"ok","lagMs":5}})",
    R"({"status":"ready","url":"u","posterUrl":null,"durationSeconds":95,"isAudio":false,"pages":[1,"a",{}]})",
    R"({"legacy_id":null,"legacy_parent_id":7,"folder_id":"f","legacy_folder_id":{"a":1},"resource_type":"recording","id":3})",
    R"({"ids":["a"],"page":1,"limit":4294967295,"hasMore":false,"totalCount":18446744073709551615})",
    R"({"interview_id":"i","asset_url":"u","assetIsAudio":true,"status":"ready","parts":[{"part_number":2},[null,"p",false,null,"s",-1]]})",
    R"({"person":[{"id":1,"company_id":null,"persona":{"id":2,"name":"p"},"user":{"id":3}}],"person_aggregate":{"aggregate":{"count":18446744073709551615}}})",
};

// Fragments that random bytes would rarely form: structure, keys known to the records, and text at
// the edge of validity. Among them are lone surrogate halves, bytes that are not valid UTF-8 on
// their own, a raw control character, and 18446744073709551616, one above the unsigned 64-bit
// maximum. The list must not be empty, because mutate indexes it without a check.
const std::vector<std::string> kTokens = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "\"",
    "\\",
    "\\u",
    "\\ud800",
    "\\udc00",
    "null",
    "true",
    "false",
    "-",
    "0",
    "1e",
    "1e400",
    ".",
    "-0",
    "\"word\"",
    "\"start\"",
    "\"context\"",
    "\"kind\"",
    "\"assignSpeaker\"",
    "\"types\"",
    "\"speaker\"",
    "\"type\"",
    "\"items\"",
    "\"value\"",
    "\"text\"",
    "\"asset_url\"",
    "\"assetUrl\"",
    "\"revision\"",
    "\"calendarColor\"",
    "\"includeSubfolders\"",
    "1e3",
    "\xff",
    "\xc3",
    "\x01",
    "\n",
    " ",
    "18446744073709551616",
    "[[[[[[[[",
    "]]]]]]]]",
    "{\"a\":",
};

// Returns a changed copy of `base` after one to six random edits, each applied to the result of
// the one before. All randomness comes from `rng`, so the same generator state and base give the
// same output, which is what lets a printed seed repeat a sequence of inputs.
std::string mutate(std::mt19937_64& rng, const std::string& base) {
  std::string s = base;
  // Draws an index from 0 to n - 1. For n == 0, n - 1 would wrap to the largest size_t, so 0 is
  // returned without a draw; callers that index still have to rule out an empty string.
  auto pick = [&](std::size_t n) {
    return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int rounds = 1 + static_cast<int>(pick(6));
  for (int r = 0; r < rounds; ++r) {
    // Eight equally likely edits: 0 to 6 have their own case and 7 falls to the default. Adding a
    // case means raising this number, or it is never drawn.
    switch (pick(8)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
        break;
      case 1:
        // Flips a single bit, which often lands on a related character: '[' (0x5B) with bit 5
        // flipped becomes '{' (0x7B), and flipping bit 7 turns ASCII into a byte outside it.
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 2:
        // The + 1 makes the end of the string a possible place, so a token can be appended, and
        // lets an empty string grow again.
        s.insert(pick(s.size() + 1), kTokens[pick(kTokens.size())]);
        break;
      case 3:
        if (!s.empty()) {
          std::size_t at = pick(s.size());
          // Removes 1 to 16 bytes without passing the end. With 3 bytes left after `at`, pick(3)
          // gives 0 to 2 and so 1 to 3 bytes go.
          s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
        }
        break;
      case 4:
        if (!s.empty()) {
          std::size_t at = pick(s.size());
          // Copies 1 to 32 bytes from one place to another, which can repeat keys, elements or
          // brackets. substr makes its own copy, so inserting into the same string is fine.
          std::size_t len = 1 + pick(std::min<std::size_t>(32, s.size() - at));
          s.insert(pick(s.size() + 1), s.substr(at, len));
        }
        break;
      case 5: {
        // Joins a prefix of the current text to a tail of a seed, mixing two record shapes in one
        // input. Either part may be empty, because both cuts can fall at the very end or start.
        const std::string& other = kSeeds[pick(kSeeds.size())];
        std::size_t cut = pick(s.size() + 1);
        s = s.substr(0, cut) + other.substr(pick(other.size() + 1));
        break;
      }
      case 6: {
        // Opens 100 to 159 levels at once to push the readers towards their recursion limit, a
        // depth that single-token edits would seldom reach.
        std::size_t depth = 100 + pick(60);
        // The first character doubles as the choice between arrays and objects. Arrays can nest as
        // bare brackets, but an object needs a key before its value, so the '{' form is rebuilt
        // below as repeated {"value": openings.
        std::string open(depth, pick(2) ? '[' : '{');
        if (open[0] == '{') {
          open.clear();
          for (std::size_t i = 0; i < depth; ++i) open += "{\"value\":";
        }
        s.insert(pick(s.size() + 1), open);
        break;
      }
      default:
        // Cuts the text to a random length, from nothing to all of it, which gives inputs that end
        // in the middle of a string, number or escape.
        s.resize(pick(s.size() + 1));
        break;
    }
  }
  // Shifting binds tighter than comparing, so the limit is 65536 bytes. Results can join the pool
  // and be mutated again, so without a cap inputs could keep growing from one generation to the
  // next and slow each run.
  if (s.size() > 1 << 16) s.resize(1 << 16);
  return s;
}

}  // namespace

// Entry point that libFuzzer looks up by this exact name, hence the C linkage. The bytes come with
// a length and no terminator, and may include NUL, so they are passed on as a view and not as a C
// string. Returning 0 tells the engine that the input was handled normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  one_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#ifndef QL_FUZZ_EXTERNAL_DRIVER
// Built only when no outside engine is used, since libFuzzer brings its own main and two would
// clash at link time. The initializer fills TextFuzzTarget in order: name, seeds, one_input,
// mutate, keep. Without the last one, the default would let malformed inputs into the pool as
// well.
int main(int argc, char** argv) {
  // Inputs that still parse join the pool, so mutations go deeper.
  return ql::fuzz::run_text_fuzz_target(
      argc, argv,
      {"fuzz_json", kSeeds, one_input, [](std::mt19937_64& rng, const std::string& base) { return mutate(rng, base); },
       [](const std::string& input) { return static_cast<bool>(parse(input)); }});
}
#endif
