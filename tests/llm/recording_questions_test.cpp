// Questions over recordings and the live meeting assistant: the request
// id's event name, the choice and order of the sources, their budgeted
// text, the prompts that reach the model, and what streams and what is
// replied.

#include "llm/recording_questions.hpp"

#include "cloud/agent_chat.hpp"
#include "cloud/auth_context.hpp"
#include "core/text.hpp"
#include "llm/ollama.hpp"
#include "llm/live_assistant.hpp"
#include "llm/prompts.hpp"
#include "questions_fixture.hpp"
#include "support/net/fake_cloud.hpp"

namespace ql::llm::test {
namespace {

// Follows a question from the command's arguments to the prompt the model receives and the events
// the window sees. The first tests call the plain functions that name the event, tidy the
// recording ids and fit the sources into a character budget. The next ones choose recordings from
// a real database, and the rest send whole commands through the router to a fake Ollama server or
// a fake cloud. A test calls ollama_answers before a command that needs a local model, as it sets
// both roles' backends as well as the reply. The constant is the lowercase, hyphenated spelling
// that every accepted request id is turned into.
constexpr const char* kUuid = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Braces, the URN prefix in either case, missing hyphens and white space around the id are all
// accepted and lead to one event name, so a listener can build it from the plain form. Whatever is
// not a whole UUID gets an error instead of a name: too few digits, an unclosed brace or a "g"
// among the hex digits.
TEST(LocalChatTokenEvent, EveryUuidSpellingStreamsOnTheLowercaseForm) {
  const std::string expected = std::string("local-recordings-llm-token-") + kUuid;
  for (const char* id :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
        "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67e5504410b1426f9247bb680e5fe0c8", "  {67e55044-10b1-426f-9247-bb680e5fe0c8}\n"})
    EXPECT_EQ(local_chat_token_event(id), expected) << id;
  for (const char* id : {"", "   ", "67e55044-10b1-426f-9247", "{67e55044-10b1-426f-9247-bb680e5fe0c8",
                         "67e55044-10b1-426f-9247-bb680e5fe0cg", "../../etc"})
    EXPECT_EQ(local_chat_token_event(id), fail(kInvalidLocalChatRequestId)) << id;
}

TEST(LocalChatSources, RecordingIdsAreTrimmedDeduplicatedAndCapped) {
  // Ids are trimmed before they are compared, so "b " is a repeat of "b". The first appearance
  // sets the place, and blank ids are dropped.
  EXPECT_EQ(normalize_recording_ids({" a ", "", "b", "a", "  ", "b ", "c"}), (std::vector<std::string>{"a", "b", "c"}));
  std::vector<std::string> many;
  // 1200 different ids, so only the cap can shorten the list. It keeps the first 1000, "0" to
  // "999".
  for (int i = 0; i < 1200; ++i) many.push_back(std::to_string(i));
  const auto kept = normalize_recording_ids(many);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.back(), "999");
}

TEST(LocalChatSources, TheBudgetExampleGivesTheNotesAThirdAndCutsTheWholeToTheLimit) {
  // A 66-character header: "[Recording 1]\nID: r1\nTitle: ab\nRecorded: <25>".
  LocalChatSource source{"r1", "ab", "2026-12-01T10:00:00+00:00", std::string(2000, 'n'), std::string(2000, 't')};
  const std::string header = "[Recording 1]\nID: r1\nTitle: ab\nRecorded: 2026-12-01T10:00:00+00:00";
  ASSERT_EQ(header.size(), 66u);
  // The 2 characters too many are the line feeds before "Notes:" and "Transcript:", which the 7
  // and the 12 counted for the labels leave out. The final cut takes them from the end, so the
  // transcript loses 2 of its 611.
  const std::string text = format_recording_context_block({source}, 1000);
  // Notes 304 (a third of the 934 left, less 7), transcript 611 (the 623
  // then left, less 12): a 1002-character block, cut to 1000.
  EXPECT_EQ(text, header + "\nNotes:\n" + std::string(304, 'n') + "\nTranscript:\n" + std::string(609, 't'));
  EXPECT_EQ(text.size(), 1000u);
}

TEST(LocalChatSources, SharesSplitTheLimitAndUnusedRoomPassesOn) {
  // Twelve sources under a limit of 60000 come to 5000 each, and each transcript alone could fill
  // four such shares.
  std::vector<LocalChatSource> sources;
  for (int i = 0; i < 12; ++i)
    sources.push_back({"r" + std::to_string(i), "T", "2026-12-01T10:00:00+00:00", "", std::string(20000, 'x')});
  sources[1].transcript.clear();  // only its header
  const std::string text = format_recording_context_block(sources, 60000);
  // The first block has a 5000-character budget.
  const auto second = text.find("\n\n[Recording 2]");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text::scalar_count(text.substr(0, second)), 5001u);  // the break before "Transcript:" is extra
  // Adding 2 skips the blank line between blocks. A source with neither notes nor transcript is
  // its header alone, without empty labels.
  const auto third = text.find("\n\n[Recording 3]");
  EXPECT_EQ(text.substr(second + 2, third - second - 2),
            "[Recording 2]\nID: r1\nTitle: T\nRecorded: 2026-12-01T10:00:00+00:00");
  // What the second did not take went to the ones after it.
  EXPECT_GT(third - second, 0u);
  const auto block3_end = text.find("\n\n[Recording 4]");
  // An even split would stop at 5000, so a longer third block shows that the room left by the
  // second was passed on.
  EXPECT_GT(block3_end - third - 2, 5000u);
  // The limit covers the whole text, with the blank lines between blocks.
  EXPECT_LE(text::scalar_count(text), 60000u);

  // Without a transcript the notes may use all the room; headers go on one
  // line, a blank title is "Untitled recording".
  const std::string notes_only =
      format_recording_context_block({{"r\n1", " ", "when", std::string(500, 'n'), ""}}, 300);
  // The formatter leaves a blank title blank. "Untitled recording" is filled in earlier, when a
  // recording is turned into a source, as the last checks show.
  EXPECT_TRUE(notes_only.starts_with("[Recording 1]\nID: r 1\nTitle: \nRecorded: when\nNotes:\n")) << notes_only;
  EXPECT_EQ(notes_only.size(), 300u);
  db::Recording untitled;
  untitled.id = "x";
  untitled.title = "  ";
  untitled.created_at = *db::parse_rfc3339("2026-12-01T10:00:00.250Z");
  untitled.notes = " n ";
  const auto shown = to_local_chat_source(untitled);
  EXPECT_EQ(shown.title, "Untitled recording");
  // The fraction of a second is kept, and "Z" is written as "+00:00".
  EXPECT_EQ(shown.recorded, "2026-12-01T10:00:00.250+00:00");
  EXPECT_EQ(shown.notes, "n");
  // A recording without a transcript gives an empty string, the same as an empty transcript.
  EXPECT_EQ(shown.transcript, "");
}

// The function takes a result, not a plain backend, so an unreadable setting still has a budget:
// 8000, the smallest of them.
TEST(LocalChatSources, TheContextBudgetFollowsTheChatBackend) {
  EXPECT_EQ(local_chat_context_budget(LlmBackend{LlmBackendKind::OpenAi}), 100000u);
  EXPECT_EQ(local_chat_context_budget(LlmBackend{LlmBackendKind::QlAgent}), 100000u);
  EXPECT_EQ(local_chat_context_budget(LlmBackend{LlmBackendKind::Ollama}), 30000u);
  EXPECT_EQ(local_chat_context_budget(LlmBackend{LlmBackendKind::LlamaRun}), 30000u);
  EXPECT_EQ(local_chat_context_budget(LlmBackend{LlmBackendKind::AppleFoundation}), 16000u);
  EXPECT_EQ(local_chat_context_budget(fail("unreadable")), 8000u);
}

// ---- choosing the recordings ----

class ChooseRecordingsTest : public QuestionsTest {
 protected:
  // Returns the ids in the order the choice gave them, since that order is what the tests compare.
  // The cap of 12 is passed here for every test of this class.
  std::vector<std::string> chosen(std::vector<std::string> ids, std::string question) {
    auto got = runtime->block_on(choose_local_chat_recordings(*database, std::move(ids), std::move(question), 12));
    EXPECT_TRUE(got) << got.error().message;
    std::vector<std::string> out;
    if (got)
      for (const auto& r : *got) out.push_back(r.id);
    return out;
  }
};

// Three matches and the nine newest others fill the twelve places. The matches are ordered by
// weight and not by date: rec03 is the oldest of them and comes first. rec15 is already among the
// matches, so the newest others go from rec16 straight to rec14. "Dana" occurs in none of the
// recordings, so a match does not need every word of the question.
TEST_F(ChooseRecordingsTest, MatchesComeFirstInRankOrderThenTheNewestOfTheRest) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string id = fmt::format("rec{:02}", i);
    ids.push_back(id);
    // The number also sets the day, so a higher number is a newer recording: rec00 is from the 1st
    // and rec19 from the 20th.
    auto r = recording(id, fmt::format("2026-11-{:02}T10:00:00Z", i + 1), "Weekly sync", "", "nothing to see");
    if (i == 3) r.title = "Budget review";                  // title: the heaviest weight
    if (i == 9) r.notes = "budget numbers";                 // notes
    if (i == 15) r.transcript = "we looked at the budget";  // transcript
    insert(r);
  }
  // Matching, allowed, but archived or a snippet; and a match outside the set.
  insert(recording("archived", "2026-11-28T10:00:00Z", "Budget archive"));
  archive("archived");
  auto snippet = recording("snippet", "2026-11-29T10:00:00Z", "Budget snippet");
  snippet.kind = "snippet";
  insert(snippet);
  insert(recording("outside", "2026-11-30T10:00:00Z", "Budget outside"));
  // The first two are asked for by id and still have to be left out. "outside" is not added, so
  // only the id set keeps it away.
  ids.push_back("archived");
  ids.push_back("snippet");

  EXPECT_EQ(chosen(ids, "What did Dana say about the budget?"),
            (std::vector<std::string>{"rec03", "rec09", "rec15", "rec19", "rec18", "rec17", "rec16", "rec14", "rec13",
                                      "rec12", "rec11", "rec10"}));
  // Only stop words: no full-text statement, newest first.
  EXPECT_EQ(chosen(ids, "what did we say?").front(), "rec19");
  // Ids naming nothing usable.
  EXPECT_TRUE(chosen({"archived", "snippet", "missing"}, "budget").empty());
}

// rec29 is archived and rec28 is a snippet, so the twelve run from rec27 down to rec16. A missing
// kind counts as a recording, or rec27 would be lost too. No recording matches the question, so
// only the dates decide.
TEST_F(ChooseRecordingsTest, WithoutIdsTheTwelveNewestRecordingsAreUsed) {
  for (int i = 0; i < 30; ++i) {
    auto r = recording(fmt::format("rec{:02}", i), fmt::format("2026-11-{:02}T10:00:00Z", i + 1), "T");
    if (i == 28) r.kind = "snippet";
    if (i == 27) r.kind.reset();  // old rows: no kind
    insert(r);
  }
  archive("rec29");
  const auto got = chosen({}, "budget");
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got.front(), "rec27");
  EXPECT_EQ(got.back(), "rec16");
}

// ---- the commands ----

TEST_F(QuestionsTest, ALocalRecordingsQuestionStreamsOnItsRequestIdAndRepliesNull) {
  ollama_answers({"It was ", "approved."});
  insert(recording("rec1", "2026-11-01T10:00:00Z", "Budget review", "Q3 numbers", "Dana approved the budget."));
  for (const char* id : {"{67E55044-10B1-426F-9247-BB680E5FE0C8}", "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8"}) {
    // The recorder keeps events from one round to the next, and both ids stream on the same event
    // name.
    seen.clear();
    // The reply is null because the answer has already been streamed. The id given twice, once
    // with spaces, must become a single source.
    EXPECT_EQ(
        answer("ask_local_recordings_question",
               {{"recordingIds", {" rec1 ", "rec1"}}, {"question", "  What about the budget?  "}, {"requestId", id}}),
        nullptr);
    EXPECT_EQ(seen.payloads_of(std::string("local-recordings-llm-token-") + kUuid),
              (std::vector<Json>{"It was ", "approved."}));
    // The shared event stays silent, so a listener for other answers does not receive these
    // pieces.
    EXPECT_EQ(seen.count("llm-token"), 0u);
  }
  const std::string sources =
      "[Recording 1]\nID: rec1\nTitle: Budget review\nRecorded: 2026-11-01T10:00:00+00:00\nNotes:\nQ3 "
      "numbers\nTranscript:\nDana approved the budget.";
  // The question arrives trimmed. Ollama is sent labelled plain text instead of the Llama 3
  // markers, so the expected prompt goes through the same conversion.
  EXPECT_EQ(prompts_sent().at(0),
            providers::llama3_prompt_to_plain_text(local_recordings_prompt("What about the budget?", sources)));
  EXPECT_EQ(logged(fmt::format("[LocalChat] Asking over 1 local recording(s) with {} context chars", sources.size())),
            2u);
}

TEST_F(QuestionsTest, LocalRecordingsQuestionRefusals) {
  ollama_answers({"x"});
  insert(recording("empty", "2026-11-01T10:00:00Z", "  ", "", "   "));
  // 5000 characters, of which 4000 reach the model.
  const std::string long_question(5000, 'q');
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"recordingIds", Json::array()}, {"question", "hi"}, {"requestId", "nope"}}, kInvalidLocalChatRequestId},
      {{{"recordingIds", Json::array()}, {"question", " \n "}, {"requestId", kUuid}},
       "Enter a question to ask about your recordings."},
      {{{"recordingIds", {"missing"}}, {"question", "budget"}, {"requestId", kUuid}},
       "No local recordings are available in this scope."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("ask_local_recordings_question", c.args), c.error) << c.args.dump();
  // A blank title shows as "Untitled recording", so a source is never empty:
  // this one is asked over its header alone.
  EXPECT_EQ(answer("ask_local_recordings_question",
                   {{"recordingIds", {"empty"}}, {"question", long_question}, {"requestId", kUuid}}),
            nullptr);
  // The next label follows the 4000th "q" directly, which shows that the rest was cut and not
  // moved elsewhere.
  EXPECT_NE(prompts_sent().back().find("Question:\n" + std::string(4000, 'q') + "\n\nLocal recording sources:"),
            std::string::npos);
  // The chat backend's readiness is checked after the question.
  setting("llm_backend", "ollama:missing-model");
  EXPECT_EQ(refusal("ask_local_recordings_question",
                    {{"recordingIds", Json::array()}, {"question", "hi"}, {"requestId", kUuid}}),
            "The selected Ollama model is not available.");
}

TEST_F(QuestionsTest, ATranscriptQuestionAnswersOverTheRecordingsTranscript) {
  ollama_answers({"Yes", "."});
  insert(recording("rec1", "2026-11-01T10:00:00Z", "T", "", "Dana approved the budget."));
  // Unlike the question over many recordings, this one both streams the pieces and replies with
  // the joined answer. It takes no request id, so the pieces go out on the shared event.
  EXPECT_EQ(answer("ask_transcript_question", {{"recordingId", "rec1"}, {"question", " Approved? "}}), "Yes.");
  EXPECT_EQ(seen.payloads_of("llm-token"), (std::vector<Json>{"Yes", "."}));
  // The builder is given the question with its spaces, just as the command was, so this check does
  // not tell where they are trimmed, if they are.
  EXPECT_EQ(prompts_sent().at(0), providers::llama3_prompt_to_plain_text(
                                      transcript_question_prompt("Dana approved the budget.", " Approved? ")));
  EXPECT_EQ(refusal("ask_transcript_question", {{"recordingId", "rec2"}, {"question", "?"}}),
            "No transcript found for recording rec2");
}

TEST_F(QuestionsTest, ALiveQuestionStreamsOnItsRequestIdOrTheSharedEvent) {
  ollama_answers({"Soon"});
  EXPECT_EQ(
      answer("live_ask_question", {{"transcript", "we ship friday"}, {"question", "When?"}, {"requestId", kUuid}}),
      "Soon");
  EXPECT_EQ(seen.payloads_of(std::string("local-recordings-llm-token-") + kUuid), std::vector<Json>{"Soon"});
  EXPECT_EQ(answer("live_ask_question", {{"transcript", "we ship friday"}, {"question", "When?"}}), "Soon");
  // The events were not cleared after the first question, so a single "Soon" here also shows that
  // the first one did not reach the shared event.
  EXPECT_EQ(seen.payloads_of("llm-token"), std::vector<Json>{"Soon"});
  EXPECT_EQ(prompts_sent().at(1),
            providers::llama3_prompt_to_plain_text(live_question_prompt("we ship friday", "When?")));
  EXPECT_EQ(refusal("live_ask_question", {{"transcript", " \t"}, {"question", "When?"}, {"requestId", kUuid}}),
            "No transcript yet - wait for some speech to be transcribed");
  // A blank request id is refused like a malformed one. Only leaving it out selects the shared
  // event.
  EXPECT_EQ(refusal("live_ask_question", {{"transcript", "x"}, {"question", "When?"}, {"requestId", " "}}),
            kInvalidLocalChatRequestId);
}

// Stands in for a signed-in account: getting and refreshing both give the same fixed token at
// once, so no sign-in is needed before the agent is asked.
class SignedInForQuestions final : public cloud::AccessTokens {
 public:
  Task<Result<std::string>> get_valid_access_token() override { co_return std::string("token"); }
  Task<Result<std::string>> refresh_rejected_access_token(std::string) override { co_return std::string("token"); }
};

// An answer past the limit ends the question with one sentence, whichever
// backend sends it, instead of the whole of it held in memory: the live
// assistant's question on the Quillory agent and on Ollama, a little more
// than the limit in 64 KiB pieces.
class OversizedAnswerTest : public QuestionsTest {
 protected:
  const std::string piece = std::string(64 * 1024, 'a');
  // The division rounds down, so adding 2 puts the total more than one whole piece past the limit.
  // With a limit of 8 MiB that is 128 + 2 = 130 pieces. It is computed from the piece above, which
  // must stay declared before it.
  const std::size_t pieces = kMaxOllamaAnswerBytes / piece.size() + 2;
  const Json asked{{"transcript", "we ship friday"}, {"question", "When?"}};
  // Eight MiB through the sanitized debug build's parsers take seconds of
  // CPU, many more on a loaded two-core machine: a bound, not a speed.
  static constexpr std::chrono::milliseconds kBound = std::chrono::minutes(4);
};
// The number of pieces is worked out from Ollama's limit but used for the agent as well. If the
// two limits drifted apart, the agent's test might no longer send too much.
static_assert(kMaxOllamaAnswerBytes == cloud::kMaxChatAnswerText);

TEST_F(OversizedAnswerTest, OnTheAgentALiveQuestionEndsInOneSentence) {
  ollama_down();  // nothing local takes over
  setting("llm_backend", "ql_agent");
  ::ql::test::managed_cloud_services(app)->access_tokens->fill(std::make_shared<SignedInForQuestions>());
  setting("selected_workspace", "ws-1");
  ::ql::test::FakeCloud fake;
  fake.accept_any_token();
  // Sends the cloud requests through clients that trust the fake server for as long as this object
  // lives. It is declared after the fake, so it is destroyed first.
  cloud::ScopedCloudHttpClients cloud_clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
  fake.recorder().set_chat(
      {::ql::test::FakeRecorder::chat_stream(std::vector<std::string>(pieces, piece)), {}, 200});
  const auto said = refusal("live_ask_question", asked, kBound);
  // The sentence is looked for inside the message here, while the Ollama test compares the whole
  // message.
  EXPECT_NE(said.find(cloud::kOversizedChatAnswer), std::string::npos) << said;
  // Pieces that arrived before the limit may have been streamed. Each event is counted as a full
  // piece, and together they must not pass the limit.
  EXPECT_LE(seen.count("llm-token") * piece.size(), cloud::kMaxChatAnswerText);
}

TEST_F(OversizedAnswerTest, OnOllamaALiveQuestionEndsInOneSentence) {
  ollama_answers(std::vector<std::string>(pieces, piece));
  EXPECT_EQ(refusal("live_ask_question", asked, kBound), kOversizedOllamaAnswer);
  EXPECT_LE(seen.count("llm-token") * piece.size(), kMaxOllamaAnswerBytes);
  // One line longer than any answer may be is refused the same way.
  ollama.on_generate(FakeOllama::stream({FakeOllama::chunk(std::string(kMaxOllamaAnswerLineBytes, 'b'), true)}));
  EXPECT_EQ(refusal("live_ask_question", asked, kBound), kOversizedOllamaAnswer);
}

// ---- the live assistant ----

class LiveAssistantTest : public QuestionsTest {
 protected:
  // Taken from the runtime's clock. The test with a segment exactly five minutes old needs that
  // clock to stand still until the command reads it: one millisecond more would push the segment
  // out of the window.
  std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(runtime->clock().system_now().time_since_epoch())
        .count();
  }
  // One segment of numbered words: 3 gives "w0 w1 w2". The words differ, so a lost or repeated one
  // would show when prompts are compared.
  Json segments(int words, std::int64_t at) {
    std::string text;
    for (int i = 0; i < words; ++i) text += (i ? " w" : "w") + std::to_string(i);
    return Json::array({{{"text", text}, {"timestamp", at}}});
  }
};

TEST_F(LiveAssistantTest, NineteenWordsGetTheCannedMessageAndTwentyReachTheModel) {
  ollama_answers({"- point"});
  const std::int64_t now = now_ms();
  EXPECT_EQ(answer("catch_me_up", {{"transcriptSegments", segments(19, now - 1000)}, {"minutes", 5}}), nullptr);
  // Too little speech is not an error: the message is sent as a token and followed by the
  // completion event, so a listener handles it like a real answer, and the model is never asked.
  EXPECT_EQ(emitted(), (std::vector<std::string>{
                           "llm-token \"Not enough content to summarize yet. Please wait for more discussion.\"",
                           "llm-complete null"}));
  EXPECT_TRUE(prompts_sent().empty());

  seen.clear();
  // The first segment is 1 ms older than the five minutes and drops out. "first line" and the 18
  // words stamped exactly on the edge stay, which makes 2 + 18 = 20 words, just enough for the
  // model.
  Json two = Json::array({{{"text", "old words that fall outside"}, {"timestamp", now - 5 * 60000 - 1}},
                          {{"text", "first line"}, {"timestamp", now}}});
  two.push_back(segments(18, now - 5 * 60000)[0]);
  EXPECT_EQ(answer("catch_me_up", {{"transcriptSegments", two}, {"minutes", 5}}), nullptr);
  ASSERT_EQ(prompts_sent().size(), 1u);
  // The segments stay in the order they were sent, although the second one kept has the earlier
  // stamp.
  EXPECT_EQ(prompts_sent()[0], providers::llama3_prompt_to_plain_text(
                                   catch_up_prompt(5, "first line\n" + segments(18, 0)[0]["text"].get<std::string>())));
  EXPECT_EQ(seen.payloads_of("llm-token"), std::vector<Json>{"- point"});
}

TEST_F(LiveAssistantTest, CatchUpRefusals) {
  ollama_answers({"x"});
  const std::int64_t now = now_ms();
  // An empty list and a list with nothing in the window get different messages: the first means
  // that nothing has been heard yet.
  EXPECT_EQ(refusal("catch_me_up", {{"transcriptSegments", Json::array()}, {"minutes", 5}}),
            "No transcript yet - wait for some speech to be transcribed");
  EXPECT_EQ(refusal("catch_me_up", {{"transcriptSegments", segments(30, now - 6 * 60000)}, {"minutes", 5}}),
            "No transcript in the last 5 minutes");
  // With 0 minutes the window starts now, so a segment 1 ms old is already outside.
  EXPECT_EQ(refusal("catch_me_up", {{"transcriptSegments", segments(30, now - 1)}, {"minutes", 0}}),
            "No transcript in the last 0 minutes");
  // The stamp is inside the window, but the text is only white space and counts as no transcript.
  EXPECT_EQ(refusal("catch_me_up",
                    {{"transcriptSegments", Json::array({{{"text", " \n "}, {"timestamp", now}}})}, {"minutes", 5}}),
            "No transcript in the last 5 minutes");
  // A backend that is not ready is reported before anything else.
  setting("summarization_backend", "ollama:missing-model");
  // The same arguments as in the first call now give the backend's error, which shows the order of
  // the checks.
  EXPECT_EQ(refusal("catch_me_up", {{"transcriptSegments", Json::array()}, {"minutes", 5}}),
            "The selected Ollama model is not available.");
}

TEST_F(LiveAssistantTest, TheLiveSummaryStreamsOverTheTranscriptsTail) {
  ollama_answers({"So far: ", "a plan."});
  std::string transcript;
  // Lines of 7 to 10 bytes, 38890 in all, so the start has to be cut for the prompt.
  for (int i = 0; i < 4000; ++i) transcript += "line " + std::to_string(i) + "\n";
  ASSERT_GT(transcript.size(), 30000u);
  EXPECT_EQ(answer("live_summarize_transcript", {{"transcript", transcript}}), nullptr);
  EXPECT_EQ(seen.payloads_of("llm-token"), (std::vector<Json>{"So far: ", "a plan."}));
  EXPECT_EQ(prompts_sent().at(0), providers::llama3_prompt_to_plain_text(live_summary_prompt(transcript)));
  // The line feed is part of the search, so only the very first line can match. It must be gone,
  // while the last line is kept.
  EXPECT_EQ(live_summary_prompt(transcript).find("line 0\n"), std::string::npos);
  EXPECT_NE(live_summary_prompt(transcript).find("line 3999"), std::string::npos);
  EXPECT_EQ(refusal("live_summarize_transcript", {{"transcript", "  \n"}}),
            "No transcript yet - wait for some speech to be transcribed");
}

TEST(LiveAssistantWords, TheWindowKeepsStampedLinesInTheirOrder) {
  const std::vector<llm::TranscriptSegmentInput> lines = {{"b", 20}, {"a", 5}, {"c", 10}, {"d", 30}};
  // The start of the window is included: the stamp 10 stays and 5 goes. The lines are not sorted
  // by stamp, so "b" at 20 remains ahead of "c" at 10.
  EXPECT_EQ(catch_up_window_text(lines, 10), "b\nc\nd");
  // A run of white space separates words once, and the no-break space at the end adds no word.
  EXPECT_EQ(count_words(" one\ttwo\n\nthree\u00a0 "), 3u);
  EXPECT_EQ(count_words(""), 0u);
}

}  // namespace
}  // namespace ql::llm::test
