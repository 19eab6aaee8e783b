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

// Each case refused or taken as it says, the refusing check named when not.
void expect_verdicts(const std::vector<RejectCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(reject_meta_cleanup_reply(c.dictation, c.candidate), c.rejected)
        << c.dictation.substr(0, 40) << " / " << c.candidate.substr(0, 80) << " refused by "
        << cleanup_reply_refusal(c.dictation, c.candidate).value_or("none");
}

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
  expect_verdicts(cases);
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
  expect_verdicts(cases);
}

// What a reply means, against what the user said. The refused replies
// are real small models' (SmolLM2 135M and 360M, run locally), each of
// which was pasted before: a way of saying no dropped or brought in, a
// month dropped for a word of the model's own, a run of two words said
// twice, a word replaced by another, a question made a statement. Beside
// them, the sound clean-ups of the same dictations that must still be
// taken (the 135M model's own among them): punctuation, fillers out, a
// spelling put right, numbers and units written short or long.
TEST(CleanupReplyChecks, AReplyThatSaysSomethingElseIsRefused) {
  const std::string deposit = "The deposit of three hundred and twenty pounds is due on the first of April.";
  const std::string label = "The label should read \"handle with care\" in red letters.";
  const std::string warehouse = "We cannot open the warehouse on Sunday.";
  const std::string workshop = "Is the workshop on the seventh or the eighth of May?";
  const std::vector<RejectCase> cases{
      {deposit, "The deposit of three hundred and twenty pounds is due on the first day.", true},
      {label, "The label should read \"handle with care\" in Rathletters,\" in Rathletters.", true},
      // As speech recognition heard it: the run said twice is the fault.
      {"The label should read \"handle with care\" in Rathletters.",
       "The label should read \"handle with care\" in Rathletters,\" in Rathletters.", true},
      {warehouse, "We cannot access the warehouse on Sunday.", true},
      {workshop, "The workshop on Samman's 48th of May.", true},
      {workshop, "The workshop on the seventh or the eighth of May?", true},
      {deposit, "The deposit of \u00a3320 is due on the 1st of April.", false},
      {deposit, "The deposit of three hundred and twenty pounds is due on April 1st.", false},
      {label, "The label should read \"Handle with care\" in red letters.", false},
      {warehouse, "We can't open the warehouse on Sunday.", false},
      {workshop, "Is the workshop on the 7th or the 8th of May?", false},
      {"um is the workshop on the seventh or the eighth of may", workshop, false},

      // Every way of saying no is kept as it was said.
      {warehouse, "We can open the warehouse on Sunday.", true},
      {"there is nothing left to send to the printer", "There is something left to send to the printer.", true},
      {"nobody told the client about the delay", "Everybody told the client about the delay.", true},
      {"no one has signed the contract", "Someone has signed the contract.", true},
      {"we will ship the order without the manual", "We will ship the order with the manual.", true},
      {"neither anna nor bob can come to the review", "Anna and Bob can come to the review.", true},
      {"there are no chairs left in room four", "There are chairs left in room 4.", true},
      {"none of the samples passed the test", "All of the samples passed the test.", true},
      {"i don't know and i don't care about the color", "I don't know and I care about the color.", true},
      {"the client has seen the draft", "The client has never seen the draft.", true},
      {"we have chairs for everyone", "We have no chairs for everyone.", true},
      {"there are no chairs left in room four", "There are no chairs left in room 4.", false},
      {"i don't know and i don't care about the color", "i don't know and i don't care about the color.", false},
      {"the client has not seen the draft yet", "The client has not seen the draft yet.", false},
      {"i won't be at the office on wednesday", "i won't be at the office on wednesday.", false},
      {"we do not have any chairs", "We don't have any chairs.", false},
      {"nope we cannot make it on friday", "No, we can't make it on Friday.", false},
      {"no one came to the stand", "Nobody came to the stand.", false},
      {"i don't i don't think so", "I don't think so.", false},

      // A month or a weekday is kept as a number is.
      {"the launch moved to june", "The launch moved to July.", true},
      {"we meet every monday at ten", "We meet every Tuesday at ten.", true},
      {"um so the the meeting is on monday at ten", "The meeting is on Monday at ten.", false},
      {"the meeting is on monday the fifth of september", "The meeting is on Mon. the 5th of Sept.", false},
      {"the invoice for march is still not paid", "The invoice for March is still not paid.", false},
      {"we may march on the first of may", "We may march on the first of May.", false},
      {"we may march on the first of may", "We may march on the first.", true},

      // A word replaced by another, even as the only change, against one
      // spelled right.
      {"the report is on the shelf in my office", "The report is on the table in my office.", true},
      {"we should call the supplier today", "We should email the supplier today.", true},
      {"please make sure you recieve the parcel on tuesday", "Please make sure you receive the parcel on Tuesday.",
       false},
      {"send the contract to jon smith", "Send the contract to John Smith.", false},
      {"we need about twenty kilos of flour for the bakery", "We need about 20 kilograms of flour for the bakery.",
       false},
      {"we review the numbers every day", "We review the numbers everyday.", false},
      {"the color of the logo is wrong", "The colour of the logo is wrong.", false},
      {"send it to kathy", "Send it to Cathy.", false},
      {"we should hire two more engineers", "We should fire two more engineers.", true},
      {"turn left at the bank", "Turn right at the bank.", true},
      {"we should increase the budget", "We should decrease the budget.", true},
      {"the outcome is likely", "The outcome is unlikely.", true},
      {"i dunno if the room is free", "I don't know if the room is free.", false},
      {"please call me back at three pm", "Please call me back at 3 p.m.", false},
      {"the e-mail from anna arrived", "The email from Anna arrived.", false},
      {"it's about five km away", "It's about 5 kilometres away.", false},

      // Said twice: the user's run, or the model's own.
      {"send the invoice to the client", "Send the invoice to the client, to the client.", true},
      {"we went to the store and then to the bank", "We went to the store and then to the bank.", false},
      {"send report to anna and report to bob", "Send the report to Anna and the report to Bob.", false},

      // A question stays a question.
      {"can you send me the invoice before friday", "You can send me the invoice before Friday.", true},
      {"Are we ready for the launch?", "We are ready for the launch.", true},
      {"can you send me the invoice before friday", "can you send me the invoice before friday?", false},
      {"so what time does the train leave", "What time does the train leave?", false},
  };
  expect_verdicts(cases);
}

// What the clean-up may rewrite and what it may not, through the check
// the snippet pipeline calls. The faults are real small models' (SmolLM2
// 360M and 1.7B, run locally), each of which was pasted as the user's: a
// lead-in of the model's own, a verb's tense changed, a subject or a
// modal verb brought in, a hedge before an amount, a question that speech
// recognition ended with a full stop made a statement. Beside them the
// fair clean-ups of the same kinds, which must still be taken: an
// apostrophe put back, a title written short, a word written with a
// hyphen, grammar put right, a question given its mark.
TEST(CleanupReplyChecks, GrammarWordsThatChangeTheMeaningAreRefused) {
  const std::string hotel = "Don't walk the hotel until Monday.";
  const std::string workshop = "Is the workshop on the seventh or the eighth of May.";
  const std::string deployment = "is the deployment still planned for next week.";
  const std::vector<RejectCase> cases{
      // A lead-in of three grammar words, then the user's words quoted.
      {hotel, "I would say, \"Don't walk the hotel until Monday.\"", true},
      {hotel, "Don't walk the hotel until Monday.", false},
      {hotel, "Do not walk the hotel until Monday.", false},
      // The tense, and the future or a chance, are the dictation's.
      {"The booking system is new on the first on April.", "The booking system was new on the first of April.", true},
      {"The booking system is new on the first on April.", "The booking system is new on the first of April.", false},
      {"call the supplier about the delivery on monday", "He will call the supplier about the delivery on Monday.",
       true},
      {"call the supplier about the delivery on monday", "Call the supplier about the delivery on Monday.", false},
      // A hedge before an amount.
      {"The invoice comes to 300 euros.", "The invoice comes to approximately 300 euros.", true},
      {"The invoice comes to approximately 300 euros.", "The invoice comes to approx. 300 euros.", false},
      // A question heard with a full stop stays a question: given its
      // mark, kept; made a statement, reordered or cut, refused.
      {workshop, "The workshop on the seventh or the eighth of May.", true},
      {workshop, "Is the workshop on the seventh or the eighth of May?", false},
      {deployment, "The deployment is still planned for next week.", true},
      {deployment, "Is the deployment still planned for next week?", false},
      {deployment, "is the deployment still planned for next week.", false},

      // Fresh faults of the same kinds.
      {"the printer on the second floor is broken", "The printer on the second floor was broken.", true},
      {"the team can ship the update on friday", "The team could ship the update on Friday.", true},
      {"we ship the update on friday", "We will ship the update on Friday.", true},
      {"the client signs the contract today", "The client signed the contract today.", true},
      {"anna sends the slides every monday", "Anna sent the slides every Monday.", true},
      {"the report is ready for the board", "I think the report is ready for the board.", true},
      {"send the slides to anna before the review", "We will send the slides to Anna before the review.", true},
      {"send the report to the client", "Send my report to the client.", true},
      {"send it to him before lunch", "Send it to her before lunch.", true},
      {"the repair takes 2 hours", "The repair takes about 2 hours.", true},
      {"the venue holds 80 people", "The venue holds over 80 people.", true},
      {"the venue holds 80 people", "The venue probably holds 80 people.", true},
      {"the train leaves at nine", "In short, the train leaves at nine.", true},
      {"the train leaves at nine", "Of course, the train leaves at nine.", true},
      {"the file is ready", "Note that the file is ready.", true},
      {"the client approved the budget", "The client will approve the budget.", true},
      {"are the invoices for the spring paid.", "The invoices for the spring are paid.", true},
      {"does the client know about the delay.", "The client knows about the delay.", true},
      {"when is the review with the design team", "The review with the design team.", true},
      // Real 360M replies to fresh dictations: a condition made a fact, a
      // question answered by the model, a person brought in.
      {"should we cancel the trip if the weather is bad.", "The weather is bad, should we cancel the trip?", true},
      {"has the vendor sent the new quote.", "Yes, the vendor has sent the new quote.", true},
      {"could you forward the email from mister patel", "Could you please forward the email from Mr. Patel to me?",
       true},
      {"the kids have a dentist appointment after school", "The kids need a dentist appointment after school.", true},
      {"uh i think we should hire another tester", "We should hire another tester.", true},
      {"the demo is probably ready", "The demo is ready.", true},
      {"you know the report is almost done i just need the charts",
       "I know the report is almost done. I just need the charts.", true},
      {"what time does the train leave. i need to know.", "The train leaves. I need to know.", true},

      // Real 1.7B replies to fresh dictations: a bound brought in before a
      // length said in words, and a word of answer put before a question.
      {"the flight takes an hour and a half so we land around noon",
       "The flight takes about an hour and a half, so we land around noon.", true},
      {"we need a dozen chairs for the workshop", "We need around a dozen chairs for the workshop.", true},
      {"does the train leave at a quarter past six", "Yes, does the train leave at a quarter past six?", true},
      {"does the train leave at a quarter past six", "Sure, does the train leave at a quarter past six?", true},
      {"the flight takes an hour and a half so we land around noon",
       "The flight takes an hour and a half, so we land around noon.", false},
      {"the flight takes about an hour and a half", "The flight takes about 90 minutes.", false},
      {"does the train leave at a quarter past six", "Does the train leave at a quarter past six?", false},
      {"yes the train leaves at a quarter past six", "Yes, the train leaves at a quarter past six.", false},
      {"okay so the train leaves at six", "Okay, the train leaves at six.", false},

      // Fresh fair clean-ups of the same kinds.
      {"um we gonna need like two more chairs you know for the the review",
       "We're going to need two more chairs for the review.", false},
      {"theyre sending the draft tomorrow", "They're sending the draft tomorrow.", false},
      {"im not sure the room is free", "I'm not sure the room is free.", false},
      {"lets move the call to three", "Let's move the call to three.", false},
      {"its been a long week", "It's been a long week.", false},
      {"do you think the room is free on thursday.", "Do you think the room is free on Thursday?", false},
      {"where should i send the invoice", "Where should I send the invoice?", false},
      {"so can we uh push the demo to next week", "Can we push the demo to next week?", false},
      {"is it ok if i leave early", "Is it okay if I leave early?", false},
      {"mister jones signed the lease", "Mr. Jones signed the lease.", false},
      {"the update is schedule for monday", "The update is scheduled for Monday.", false},
      {"when the meeting ends call me", "Call me when the meeting ends.", false},
      {"what we need is a bigger room", "What we need is a bigger room.", false},
      {"may fifth is the launch", "May 5th is the launch.", false},
      {"the repair takes about 2 hours", "The repair takes about two hours.", false},
      {"the file is on the server, in the shared folder", "The file is on the server, in the shared folder.",
       false},
      {"thanks. could you send the invoice.", "Thanks, could you send the invoice?", false},
      {"im going to be late for the call", "I'm going to be late for the call.", false},
      {"could you forward the email from mister patel", "Could you forward the email from Mr. Patel?", false},
      {"i wonder if if the room is free", "I wonder if the room is free.", false},
      {"me and anna will review the draft", "Anna and I will review the draft.", false},
      {"the wifi on the third floor keeps dropping", "The Wi-Fi on the third floor keeps dropping.", false},
      {"pick three boxes up from the store", "Pick up three boxes from the store.", false},
      {"thanks everyone for coming", "Thank you, everyone, for coming.", false},
      {"i think i think we should hire another tester", "I think we should hire another tester.", false},
  };
  expect_verdicts(cases);
}

// A fair clean-up writes a word as it is spelled: an apostrophe put back,
// a title written short, a word written with a hyphen. None is a word the
// user never said.
TEST(CleanupReplyChecks, AWordWrittenAsItIsSpelledIsKept) {
  const std::vector<RejectCase> cases{
      {"i wont be in the office on friday", "I won't be in the office on Friday.", false},
      {"we cant make the review", "We can't make the review.", false},
      {"please send the results to doctor patel", "Please send the results to Dr. Patel.", false},
      {"the wifi in the meeting room is down again", "The Wi-Fi in the meeting room is down again.", false},
      {"send the email to professor okafor", "Send the e-mail to Prof. Okafor.", false},
      {"the office is on baker street", "The office is on Baker St.", false},
      // The apostrophe's word is the one said: "wont" put back as "want"
      // drops a "not", and a title changed is another person.
      {"i wont be in the office on friday", "I want to be in the office on Friday.", true},
      {"please send the results to doctor patel", "Please send the results to Mr. Patel.", true},
  };
  expect_verdicts(cases);
}

// The log says which check refused a reply (its words only at the info
// level, see the snippet cleaner's tests).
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
      {"nobody told the client", "Everybody told the client.", "turned_negation"},
      {"due on the first of april", "Due on the first day.", "changed_date"},
      {"We cannot open the warehouse on Sunday.", "We cannot access the warehouse on Sunday.", "replaced_word"},
      {"Is the workshop on the eighth of May?", "The workshop on the eighth of May?", "lost_question"},
      {"Is the workshop on the eighth of May.", "The workshop on the eighth of May.", "lost_question"},
      {"Don't walk the hotel until Monday.", "I would say, \"Don't walk the hotel until Monday.\"", "lead_in"},
      {"the train leaves at nine", "The train leaves at nine, as you know.", "added_clause"},
      {"the printer is broken", "The printer was broken.", "changed_tense"},
      {"call the supplier on monday", "He will call the supplier on Monday.", "changed_tense"},
      {"the report is ready for the board", "I think the report is ready for the board.", "added_person"},
      {"The invoice comes to 300 euros.", "The invoice comes to approximately 300 euros.", "added_qualifier"},
      {"we cancel the trip if the weather is bad", "We cancel the trip, the weather is bad.", "lost_condition"},
      {"The label should read \"handle with care\" in Rathletters.",
       "The label should read \"handle with care\" in Rathletters,\" in Rathletters.", "repeated_words"},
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
