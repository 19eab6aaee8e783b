// The dictation clean-up's text functions: the fixed prompt texts, the tone
// profiles, the two prompt shapes, the local repairs and the checks a
// model's reply goes through.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dictation/cleanup_prompts.hpp"
#include "dictation/cleanup_reply_checks.hpp"

namespace ql::dictation {
namespace {

// `n` distinct words: "w0 w1 ... w<n-1>".
std::string words(std::size_t n, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < from + n; ++i) out += (out.empty() ? "" : " ") + fmt::format("w{}", i);
  return out;
}

// The text with `n` grammar words after it.
std::string padded(std::string text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) text += " the";
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const auto lf = text.find('\n', at);
    out.push_back(text.substr(at, lf - at));
    if (lf == std::string::npos) return out;
    at = lf + 1;
  }
}

TEST(CleanupPromptTexts, FixedTextsHaveTheirExactSizesAndShapes) {
  EXPECT_EQ(kDictationCleanupRules.size(), 1189u);
  EXPECT_EQ(lines_of(std::string(kDictationCleanupRules)).size(), 12u);
  EXPECT_FALSE(kDictationCleanupRules.ends_with("\n"));
  EXPECT_NE(kDictationCleanupRules.find(R"(like \"new line\" or \"new paragraph\" were)"), std::string_view::npos);
  EXPECT_EQ(kTransformCleanupBase.size(), 866u);
  EXPECT_EQ(kTransformCleanupBase.find('\n'), std::string_view::npos);
  EXPECT_EQ(cleaner_system_prompt(),
            "You are a deterministic real-time dictation cleanup engine.\n" + std::string(kDictationCleanupRules));
}

TEST(CleanupPromptTexts, ChatTemplatePromptFramesTargetToneInstructionsAndTranscript) {
  const std::string prompt = dictation_context_prompt("lets meet", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(prompt,
            "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\n"
            "You are a dictation assistant. Convert raw speech-to-text into clean text the user will paste into "
            "another app.\n\n" +
                std::string(kDictationCleanupRules) +
                "<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n"
                "Target app: (unknown)\n"
                "Style: Use natural conversational prose with clear sentences and paragraphs.\n"
                "\n\nRaw transcript:\nlets meet<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n");

  const std::string slack = dictation_context_prompt("x", std::string("  Slack  "), std::string("casual"),
                                                     std::string("  no emoji "));
  EXPECT_NE(slack.find("Target app: Slack\nStyle: Casual tone: friendly, natural, not overly formal.\n"
                       "Additional instructions: no emoji\n\nRaw transcript:\nx"),
            std::string::npos)
      << slack;
}

struct ProfileCase {
  std::optional<std::string> profile;
  std::string prompt_style;
  std::string transform_style;
};

TEST(CleanupPromptTexts, ProfilesMatchExactlyAndAnyOtherTextIsItsOwnStyle) {
  const std::string default_line = "Use natural conversational prose with clear sentences and paragraphs.";
  const std::vector<ProfileCase> cases{
      {std::nullopt, default_line, default_line},
      {"casual", "Casual tone: friendly, natural, not overly formal.",
       "Use a friendly, natural, casual tone without becoming overly formal."},
      {"Casual", "Casual", "Casual"},
      {"", "", default_line},
      {" email ", " email ", "Format as a professional email. Add a greeting or closing only when the dictation "
                             "implies one."},
      {"slack", "Write as a Slack/DM message: casual, concise, minimal formatting, no greeting unless implied.",
       "Format as a casual, concise Slack or direct message with minimal formatting."},
  };
  for (const auto& c : cases) {
    const std::string label = c.profile ? "'" + *c.profile + "'" : "none";
    const std::string prompt = dictation_context_prompt("t", std::nullopt, c.profile, std::nullopt);
    EXPECT_NE(prompt.find("\nStyle: " + c.prompt_style + "\n"), std::string::npos) << label;
    const auto transform = build_cleanup_instructions(std::nullopt, c.profile, std::nullopt);
    ASSERT_TRUE(transform) << label;
    EXPECT_EQ(lines_of(*transform),
              (std::vector<std::string>{std::string(kTransformCleanupBase), "Style: " + c.transform_style,
                                        "Style and custom preferences must not override the fidelity rules above."}))
        << label;
  }
}

TEST(CleanupPromptTexts, TransformInstructionsCutTargetRulesAndWhole) {
  const auto slack = build_cleanup_instructions(std::string("  Slack  "), std::nullopt, std::nullopt);
  ASSERT_TRUE(slack);
  EXPECT_EQ(lines_of(*slack).at(1), "Target app: Slack.");

  const std::string long_app(300, 'a');
  const auto cut_app = build_cleanup_instructions(long_app, std::nullopt, std::nullopt);
  EXPECT_EQ(lines_of(*cut_app).at(1), "Target app: " + std::string(160, 'a') + ".");
  EXPECT_NE(dictation_context_prompt("t", long_app, std::nullopt, std::nullopt).find("Target app: " + long_app + "\n"),
            std::string::npos);

  const std::string rules(5000, 'r');
  const auto cut = build_cleanup_instructions(std::nullopt, std::nullopt, rules);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 4000u);
  EXPECT_NE(cut->find("\nAdditional user cleanup rules: rrr"), std::string::npos);
  EXPECT_TRUE(cut->ends_with("r"));

  EXPECT_EQ(compact_and_truncate("  a \n b\t c  ", 4), "a b ");
  EXPECT_EQ(compact_and_truncate(" \n ", 10), "");
  EXPECT_EQ(compact_and_truncate("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

TEST(CleanupLocalRepairs, RepeatedTranscriptCollapsesToItsFirstHalf) {
  const std::string twelve = words(12);
  EXPECT_EQ(collapse_repeated_utterance(twelve + " " + twelve), twelve);
  // Case and outer punctuation do not make a pair differ.
  std::string first = "Hello, world " + words(10);
  std::string second = "hello world. " + words(10);
  EXPECT_EQ(collapse_repeated_utterance(first + " " + second), first);
  // 11 of 12 pairs equal is below 94 per cent; 25 words never collapse.
  const std::string one_off = twelve + " " + words(11) + " other";
  EXPECT_EQ(collapse_repeated_utterance(one_off), one_off);
  const std::string odd = twelve + " " + twelve + " x";
  EXPECT_EQ(collapse_repeated_utterance(odd), odd);
}

TEST(CleanupLocalRepairs, SpacingParagraphsAndShortUtterances) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {"hello ,  world .", "hello, world."},
           {"I do n't know", "I don't know"},
           {"One. Two. Three.", "One. Two. Three."},
           {"One. Two. Three. Four. Five.", "One. Two. Three.\n\nFour. Five."},
           {"Version 2.5 is out. It works. Really. Yes.", "Version 2.5 is out. It works. Really.\n\nYes."},
       })
    EXPECT_EQ(normalize_spacing(c.in), c.out) << c.in;
  EXPECT_EQ(paragraphize("  One.\n\nTwo. Three. Four. Five.  "), "One.\n\nTwo. Three. Four. Five.");
  EXPECT_EQ(clean_short_utterance("ok"), "Ok");
  EXPECT_EQ(clean_short_utterance("\u00dfig"), "SSig");
  EXPECT_EQ(clean_short_utterance("  "), "");
}

TEST(CleanupLocalRepairs, ChunksKeepSentencesAndCutLongOnes) {
  EXPECT_EQ(split_into_chunks(words(100), 140), std::vector<std::string>{words(100)});
  EXPECT_EQ(split_into_chunks(words(300), 140), (std::vector<std::string>{words(140), words(140, 140), words(20, 280)}));
  EXPECT_TRUE(split_into_chunks("  ", 140).empty());
  // Every terminator ends a sentence once the text needs chunking.
  EXPECT_EQ(split_into_chunks("e.g. this", 1), (std::vector<std::string>{"e.", "g.", "this"}));
  EXPECT_EQ(split_into_chunks("a b. c d. e", 2), (std::vector<std::string>{"a b.", "c d.", "e"}));
  EXPECT_EQ(split_into_chunks("a. b c d. e", 2), (std::vector<std::string>{"a.", "b c", "d.", "e"}));
  EXPECT_THROW(split_into_chunks("a", 0), std::invalid_argument);
}

struct StripCase {
  std::string reply;
  std::string dictation;
  std::string expected;
};

TEST(CleanupReplyRepairs, PreamblesFencesQuotesAndRoleLabelsGo) {
  const std::vector<StripCase> cases{
      {"Sure! Here's the polished version: Meet me at 5.", "meet me at 5", "Meet me at 5."},
      {"Sure! Here is the cleaned text: Let's meet at noon.", "lets meet at noon", "Let's meet at noon."},
      {"Sure: meet me at 5", "meet me at 5", "Sure: meet me at 5"},
      // The dictation itself begins with the preamble's words.
      {"Okay here is the text: ship it", "okay here is the text ship it", "Okay here is the text: ship it"},
      {"```text\nHello there.\n```", "hello there", "Hello there."},
      {"```\nHello there.\n```", "hello there", ""},
      {"\"Hello.\"", "hello", "Hello."},
      // A quote mark opened or closed alone.
      {"\"Please send the report.", "please send the report", "Please send the report."},
      {"Please send the report.\"", "please send the report", "Please send the report."},
      {"Say \"hi", "say quote hi", "Say \"hi"},
      // On each line: a repeat the model opened twice and never closed.
      {"\"Bye, Mill. X. Brand-on two RAMMs.\n\n\"Bye, Mill. X. Brand-on", "Bye, Mill. X. Brand-on two RAMMs.",
       "Bye, Mill. X. Brand-on two RAMMs.\n\nBye, Mill. X. Brand-on"},
      {"Send it.\"\n\"Now say \"hi\" to Anna.", "send it now say hi to anna", "Send it.\nNow say \"hi\" to Anna."},
      {"(The meeting moved to Thursday)", "the meeting moved to thursday", "The meeting moved to Thursday"},
      {"(Thursday) or (Friday)", "thursday or friday", "(Thursday) or (Friday)"},
      {"Assistant: Hello.", "hello", "Hello."},
      {"Assistant: Hello.", "ask the assistant", "Assistant: Hello."},
      {"Hello.\nuser: more", "hello", "Hello."},
      {"Hello. user: more", "hello", "Hello."},
      {"Hello. user: more", "the user said", "Hello. user: more"},
      {"Hello there assistant:", "hello there", "Hello there"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_model_role_prefixes(c.reply, c.dictation), c.expected) << c.reply;

  EXPECT_EQ(strip_trailing_speaker_label("Thanks for listening. AI", "thanks for listening"), "Thanks for listening.");
  EXPECT_EQ(strip_trailing_speaker_label("Thanks for listening. AI", "thanks ai fans"), "Thanks for listening. AI");
  EXPECT_EQ(strip_trailing_speaker_label("Thanks ai", "thanks"), "Thanks ai");
  EXPECT_EQ(strip_trailing_speaker_label("Assistant", "x"), "Assistant");
}

struct RejectCase {
  std::string dictation;
  std::string candidate;
  bool rejected;
};

TEST(CleanupReplyChecks, MetaTalkLostWordsAndGrowthAreRejected) {
  // Forty words, ten of them fillers a clean-up takes out: the quarter
  // lost is told by the count of words alone.
  std::string forty = words(30);
  for (int i = 0; i < 10; ++i) forty += " um";
  const std::vector<RejectCase> cases{
      {"please clean this up now", "I need more of the transcript to help.", true},
      {"it is what it is", "It appears to be cut off.", true},
      {"hello there", "   ", true},
      {"hello there friend", "Hello there, friend.", false},
      {words(10), words(10) + " " + words(20, 10), true},  // more than 2 x 10 and 10 + 8
      {forty, words(29), true},                             // lost more than a quarter
      {forty, words(30), false},
      {words(10), words(10, 100), true},  // nothing in common
      // Grown by grammar words alone, which no other check counts.
      {"one two three four five", padded("one two three four five", 8), false},
      {"one two three four five", padded("one two three four five", 9), true},
      {padded(words(6), 6), padded(words(6), 18), false},  // t = 12: up to 24 words
      {padded(words(6), 6), padded(words(6), 19), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reject_meta_cleanup_reply(c.dictation, c.candidate), c.rejected)
        << c.dictation.substr(0, 40) << " / " << c.candidate.substr(0, 60) << " refused by "
        << cleanup_reply_refusal(c.dictation, c.candidate).value_or("none");
}

// Replies of real small chat models (SmolLM2 135M and 360M, run locally)
// that wrote words the user never said or left out what they said, beside sound clean-ups of the same
// kind that must still be taken: a reply that echoes the prompt's label,
// adds a greeting, a sign-off or a subject line, a line or a sentence of
// its own is refused, and so is one that drops what was said (a request's
// "please" or its verb), changes a number or says the user's words twice:
// the raw transcript is pasted instead.
TEST(CleanupReplyChecks, WordsTheUserNeverSaidAreRefused) {
  const std::string report = "Please send the quarterly report to Margaret before lunch.";
  const std::string berlin = "The meeting with the Berlin team moved to Thursday.";
  const std::vector<RejectCase> cases{
      {report, "\"" + report + "\"\n\nRaw transcript:\nThe quarterly report was due yesterday.", true},
      {report, "Hey Margaret,\n\nPlease send the quarterly report to me before lunch.\n\nBest,\nJohn", true},
      {berlin, "Subject: Meeting with Berlin Team on Thursday", true},
      {berlin, "Subject: Berlin team\n\n" + berlin, true},
      {report, report + " The quarterly report was due yesterday.", true},
      {report, report + "\nThanks,\nMargaret", true},
      {"send the slides to priya", "Target app: Slack\nSend the slides to Priya.", true},
      {berlin, berlin + "\n\nKind regards", true},
      // What was said, left out: "please send ... before lunch".
      {"please send the quarterly report to margaret before lunch", "The quarterly report to Margaret.", true},
      {"remind me to call elena about the orion budget tomorrow", "Call Elena.", true},
      // Two words of it in another sense, two of the model's own (a date),
      // grammar words that make a clause of their own.
      {"please send the quarterly report to margaret before lunch",
       "The quarterly report was delivered by Margaret before lunch.", true},
      {"the meeting with the berlin team moved to thursday",
       "The meeting with the Berlin team was moved to the Thursday of the 29th of this month.", true},
      {"please send the quarterly report to margaret before lunch", report + " That would be great.", true},
      {"remind me to call elena about the orion budget tomorrow", "Remind me to call Elena on the Orion budget.", true},
      // A number never said, the request's own words.
      {"the meeting with the berlin team moved to thursday",
       "The meeting with the Berlin team was moved to Thursday, 2013-05-01.", true},
      {"please send the quarterly report to margaret before lunch",
       "(The user will send the quarterly report to Margaret before lunch.)", true},
      // A "not" brought in or left out.
      {"we do think we are ready", "We don't think we're ready.", true},
      {"i do not think we are ready", "I think we're ready.", true},
      // Sound clean-ups: fillers out, function words in, numbers as digits,
      // contractions, a dictated greeting and sign-off, a line break asked for.
      {"um so please send the uh quarterly report to margaret before lunch", report, false},
      {"hello team the meeting with the berlin team moved to thursday",
       "Hello team, the meeting with the Berlin team moved to Thursday.", false},
      {"we need twelve slides for the review on march fifth", "We need 12 slides for the review on March 5th.", false},
      {"i do not think we are ready", "I don't think we're ready.", false},
      {"we gonna ship it on friday", "We are going to ship it on Friday.", false},
      {"first item new line second item", "First item\nSecond item", false},
      {"thanks everyone see you tomorrow best regards anna", "Thanks, everyone. See you tomorrow.\n\nBest regards,\nAnna",
       false},
      {"the style is formal and the subject is the budget", "The style is formal, and the subject is the budget.", false},
      {"the meeting with the berlin team moved to thirsty", berlin, false},  // a misheard word repaired
      {"the meeting with the berlin team moved to thursday",
       "The meeting with the Berlin team has been moved to Thursday.", false},
      {"send the follow up to margaret", "Send the follow-up to Margaret's team.", false},
      // The request gone ("please" was the word let go, "I'll" the one let
      // in) under a line of a dictated name.
      {"Please forward the slides to Amara and copy Julian.",
       "Amara\n\nI'll forward the slides to Amara and copy Julian.", true},
      {"please forward the slides to amara and copy julian", "Forward the slides to Amara and copy Julian.", true},
      {"please send the report to margaret", "Please forward the report to Margaret.", true},
      {"could you move the review to friday", "Could you put the review on Friday?", true},
      {"please forward the slides to amara", "Please forward the slides\nto Amara.", true},
      {"please forward the slides to amara", "Amara.\n\nPlease forward the slides to Amara.", true},
      // An amount changed, dropped, added to.
      {"The total is 4,700 and 50 euros.", "The total is 4,700 euros.", true},
      {"Please pay the invoice for the slides, the total is 4,700 and 50 euros.",
       "You can pay the invoice for the slides, the total is 4,700 euros and 50 euros.", true},
      {"the total is four thousand seven hundred and fifty euros", "The total is 4,700 euros.", true},
      {"the total is four thousand seven hundred and fifty euros", "The total is 4,570 euros.", true},
      {"we need twelve slides for the review on march fifth", "We need 12 slides for the review on March 12th.",
       true},
      {"call me at five", "Call me at 5 or 6.", true},
      // A run of the dictation's words said twice.
      {"Bye, Mill. X. Brand-on two RAMMs.", "Bye, Mill. X. Brand-on two RAMMs.\n\nBye, Mill. X. Brand-on", true},
      {"send the quarterly report to margaret", "Send the quarterly report to Margaret. Send the quarterly report.",
       true},
      // The request, its amount and its lines kept: spoken numbers in
      // digits, a dictated greeting on its own line, "new line" commands,
      // paragraphs of a long dictation.
      {"please um forward the slides to amara and copy julian", "Please forward the slides to Amara and copy Julian.",
       false},
      {"could you um move the review to friday", "Could you move the review to Friday?", false},
      {"send me the file please", "Send me the file, please.", false},
      {"the total is four thousand seven hundred and fifty euros", "The total is 4,750 euros.", false},
      {"The total is 4,700 and 50 euros.", "The total is 4,750 euros.", false},
      {"The total is 4,700 and 50 euros.", "The total is 4,700 and 50 euros.", false},
      {"the budget for the first quarter is 42 thousand euros", "The budget for the first quarter is 42,000 euros.",
       false},
      {"we expect the team to grow by fifteen percent", "We expect the team to grow by 15%.", false},
      {"meet me at five thirty or six o'clock", "Meet me at 5:30 or 6:00.", false},
      {"version two point five is out", "Version 2.5 is out.", false},
      {"hi amara please forward the slides and copy julian", "Hi Amara,\n\nPlease forward the slides and copy Julian.",
       false},
      {"buy milk new line eggs new paragraph bread", "Buy milk\nEggs\n\nBread", false},
      {"so the launch moved to june. we still need the budget. priya will send it. tom books the room.",
       "The launch moved to June. We still need the budget.\n\nPriya will send it. Tom books the room.", false},
      {"send the report to anna and the report to bob", "Send the report to Anna and the report to Bob.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reject_meta_cleanup_reply(c.dictation, c.candidate), c.rejected)
        << c.dictation.substr(0, 40) << " / " << c.candidate.substr(0, 80) << " refused by "
        << cleanup_reply_refusal(c.dictation, c.candidate).value_or("none");
}

// The debug log says which check refused a reply (never its words).
TEST(CleanupReplyChecks, TheRefusingCheckIsNamed) {
  struct Case {
    std::string dictation;
    std::string candidate;
    std::optional<std::string_view> refusal;
  };
  const std::vector<Case> cases{
      {"hello there", " ", "empty"},
      {"please clean this up now", "I need more of the transcript to help.", "meta_talk"},
      {"please forward the slides to amara", "Amara\n\nPlease forward the slides to Amara.", "added_line"},
      {"please forward the slides to amara", "Forward the slides to Amara.", "lost_request"},
      {"The total is 4,700 and 50 euros.", "The total is 4,700 euros.", "changed_number"},
      {"send the quarterly report to margaret", "Send the quarterly report to Margaret. Send the quarterly report.",
       "repeated_words"},
      {"i do not think we are ready", "I think we're ready.", "turned_negation"},
      {"please send the quarterly report to margaret before lunch",
       "Please send the quarterly report to Margaret before lunch.", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanup_reply_refusal(c.dictation, c.candidate), c.refusal) << c.candidate;
    EXPECT_EQ(reject_meta_cleanup_reply(c.dictation, c.candidate), c.refusal.has_value()) << c.candidate;
  }
}

}  // namespace
}  // namespace ql::dictation
