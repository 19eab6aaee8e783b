// The clean-up's values against the dictation's, by what they mean: a
// time, a length, a quantity or a code said in words and written in
// figures is what the user said; a digit, an hour or a currency changed,
// a number dropped or added is not, and the raw text is pasted instead.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dictation/cleanup_reply_checks.hpp"
#include "llm/router_fixture.hpp"

namespace ql::dictation {
namespace {

struct ValueCase {
  std::string dictation;
  std::string candidate;
  // The check that refuses it, none for a clean-up pasted.
  std::optional<std::string_view> refusal;
};

void expect_refusals(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(cleanup_reply_refusal(c.dictation, c.candidate), c.refusal) << c.dictation << " / " << c.candidate;
}

// The fair clean-ups SmolLM2 360M and 1.7B wrote that were refused, beside
// the same dictations with a value changed.
TEST(CleanupValues, ValuesWrittenInFiguresAreKeptAndChangedOnesRefused) {
  expect_refusals({
      {"the page says error four oh four", "The page says error 404.", std::nullopt},
      {"we meet at half past three", "We meet at 3:30.", std::nullopt},
      {"we need a dozen chairs for the hall", "We need 12 chairs for the hall.", std::nullopt},
      {"the wifi password is blue horse nine nine two", "The wifi password is bluehorse992.", std::nullopt},
      {"my room is four four one", "My room is 441.", std::nullopt},
      {"the booking reference is a b seven four two nine", "The booking reference is AB7429.", std::nullopt},

      {"the page says error four oh four", "The page says error 405.", "changed_number"},
      {"the page says error four oh four", "The page says error 44.", "changed_number"},
      {"we meet at half past three", "We meet at 3:00.", "changed_number"},
      {"we meet at half past three", "We meet at 4:30.", "changed_number"},
      {"we need a dozen chairs for the hall", "We need 13 chairs for the hall.", "changed_number"},
      {"my room is four four one", "My room is 41.", "changed_number"},
      {"the booking reference is a b seven four two nine", "The booking reference is AB7428.", "changed_number"},
      // A real 1.7B reply lost the code's first letter, "a" read as a word.
      {"the invoice number is a c nine four two six", "The invoice number is C9426.", "changed_number"},
      {"the invoice number is a c nine four two six", "The invoice number is AC9426.", std::nullopt},
      {"the invoice number is a c nine four two six", "The invoice number is A C 9 4 2 6.", std::nullopt},
      {"the booking reference is a b seven four two nine", "The booking reference is B7429.", "changed_number"},
      {"the booking reference is a b seven four two nine", "The booking reference is AD7429.", "changed_number"},
      {"we booked a nine hour shift", "We booked a 9-hour shift.", std::nullopt},
      {"the wifi password is blue horse nine nine two", "The wifi password is bluehorse992 or 993.",
       "changed_number"},
  });
}

// Dictations the rule was not written from: times, lengths, amounts and
// codes of other shapes, fair and changed.
TEST(CleanupValues, TheRuleHoldsOnOtherDictations) {
  expect_refusals({
      {"the flight leaves at quarter to seven tomorrow", "The flight leaves at 6:45 tomorrow.", std::nullopt},
      {"the flight leaves at quarter to seven tomorrow", "The flight leaves at 18:45 tomorrow.", std::nullopt},
      {"the call lasts an hour and a half", "The call lasts 90 minutes.", std::nullopt},
      {"give me half an hour", "Give me 30 minutes.", std::nullopt},
      {"it takes a couple of hours", "It takes 2 hours.", std::nullopt},
      {"my pin is zero four one seven", "My PIN is 0417.", std::nullopt},
      {"call me on five five five one two three four", "Call me on 555-1234.", std::nullopt},
      {"we need three to five volunteers", "We need 3-5 volunteers.", std::nullopt},
      {"the bus comes two thirty", "The bus comes 2:30.", std::nullopt},
      {"the bus comes two thirty", "The bus comes 2:40.", "changed_number"},
      {"the rent is twelve hundred euros a month", "The rent is \u20ac1,200 a month.", std::nullopt},
      {"the review is at three pm", "The review is at 15:00.", std::nullopt},

      {"the flight leaves at quarter to seven tomorrow", "The flight leaves at 7:45 tomorrow.", "changed_number"},
      {"the flight leaves at quarter to seven tomorrow", "The flight leaves at 6:15 tomorrow.", "changed_number"},
      {"the review is at three pm", "The review is at 3:00 am.", "changed_number"},
      {"the call lasts an hour and a half", "The call lasts an hour.", "changed_number"},
      {"my pin is zero four one seven", "My PIN is 417.", "changed_number"},
      {"call me on five five five one two three four", "Call me on 555-1243.", "changed_number"},
      {"the rent is twelve thousand euros a year", "The rent is $12,000 a year.", "changed_number"},
      // A real SmolLM2 360M clean-up: the amount kept, its currency changed.
      {"the repair costs three hundred and twenty pounds", "The repair costs $320.", "changed_number"},
      {"the repair costs three hundred and twenty pounds", "The repair costs \u00a3320.", std::nullopt},
      {"give me half an hour", "Give me half an hour, or 45 minutes.", "changed_number"},
      {"it takes a couple of hours", "It takes 2 days.", "changed_number"},
  });
}

// ---- through the clean-up the dictation pastes, on a small model served
// by Ollama (a canned one on loopback) ----

using ::ql::llm::test::FakeOllama;

class CleanupValuesCommandTest : public llm::test::RouterTest {
 protected:
  CleanupValuesCommandTest() {
    ollama_up({FakeOllama::model("llama3.2:3b")});
    setting("snippet_cleaner_backend", "ollama");
  }
  // What the dictation pastes for `dictation` when the model answers `reply`.
  nlohmann::json pasted(std::string_view dictation, std::string_view reply) {
    ollama.on_generate(FakeOllama::stream({FakeOllama::chunk(std::string(reply), true)}));
    return answer("cleanup_dictation_text", {{"text", dictation}});
  }
};

// The 1.7B model's code written as one group is pasted; with a digit
// changed, the raw dictation is, and the log names the check.
TEST_F(CleanupValuesCommandTest, ACodeWrittenAsOneGroupIsPastedAndAChangedDigitIsNot) {
  EXPECT_EQ(pasted("the wifi password is blue horse nine nine two", "The wifi password is bluehorse992."),
            "The wifi password is bluehorse992.");
  EXPECT_EQ(pasted("we meet at half past three with a dozen people", "We meet at 3:30 with 12 people."),
            "We meet at 3:30 with 12 people.");
  EXPECT_EQ(logged("falling back"), 0u);

  EXPECT_EQ(pasted("the wifi password is blue horse nine nine two", "The wifi password is bluehorse993."),
            "the wifi password is blue horse nine nine two");
  EXPECT_EQ(logged("returned invalid/meta output; falling back. check=changed_number"), 1u);
}

}  // namespace
}  // namespace ql::dictation
