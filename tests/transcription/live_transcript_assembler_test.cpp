#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "transcription/live_transcript_assembler.hpp"

namespace ql::transcription {
namespace {

TEST(StripCommittedOverlap, RemovesOnlyWhatTheCommittedTextAlreadyEndsWith) {
  struct Case {
    std::optional<std::string> committed;
    std::string pending;
    std::string expected;
  };
  const Case cases[] = {
      // case and the trailing full stop are ignored
      {"We will meet on Monday.", "meet on monday at noon", "at noon"},
      // "ok" and "okay" differ; only a committed suffix against a pending prefix counts
      {"okay", "OK okay", "OK okay"},
      {std::nullopt, "   ", ""},
      {std::nullopt, " \t hello \n  world  ", "hello world"},
      {"", "hello world", "hello world"},
      // every pending word is among the last committed words
      {"so we will meet on Monday", "meet on Monday", ""},
      {"one two three", "one two three", ""},
      // a punctuation-only word never matches, so the overlap through it is not found
      {"left — right", "— right now", "— right now"},
      {"left — right", "right now", "now"},
      // an ASCII hyphen is kept by the normal form, so a lone "-" is a word
      {"left - right", "- right now", "now"},
      // the longest overlap wins
      {"a b a b", "a b a b c", "c"},
      {"x a b", "a b a", "a"},
      // apostrophes and hyphens are part of a word; other edges are trimmed
      {"it's well-known", "\"It's\" Well-Known, indeed", "indeed"},
      {"its", "it's fine", "it's fine"},
      // non-ASCII edges are trimmed whole; inner non-ASCII must match byte for byte
      {"café", "«café» ouvert", "ouvert"},
      // Unicode white space separates words (no-break space, ideographic space)
      {"hello", "hello\u00a0there\u3000friend", "there friend"},
      {"no overlap here", "nothing shared", "nothing shared"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strip_committed_overlap(c.committed, c.pending), c.expected)
        << (c.committed ? *c.committed : "<none>") << " | " << c.pending;
}

TEST(LiveTranscriptAssembler, HandsOutOnlyTheUncommittedTailWithItsLabel) {
  LiveTranscriptAssembler a;
  EXPECT_FALSE(a.has_uncommitted_tail());
  EXPECT_EQ(a.take_uncommitted_tail(), std::nullopt);

  a.set_committed_transcript_text("  We will meet on Monday. ");
  EXPECT_EQ(a.committed(), std::optional<std::string>("We will meet on Monday."));
  a.set_pending_transcript_text(" meet on monday at noon ", "mic");
  a.set_pending_transcript_text("   ", "speaker");  // blank: ignored
  EXPECT_TRUE(a.has_uncommitted_tail());
  EXPECT_EQ(a.take_uncommitted_tail(), (PendingTranscript{"at noon", "mic"}));
  EXPECT_EQ(a.pending(), std::nullopt);
  EXPECT_EQ(a.committed(), std::optional<std::string>("We will meet on Monday."));
  EXPECT_EQ(a.take_uncommitted_tail(), std::nullopt);
}

TEST(LiveTranscriptAssembler, CommittingClearsThePendingTextEvenWhenBlank) {
  LiveTranscriptAssembler a;
  a.set_pending_transcript_text("hello there", "mic");
  a.set_committed_transcript_text("  ");
  EXPECT_EQ(a.committed(), std::nullopt);  // blank does not replace
  EXPECT_EQ(a.take_uncommitted_tail(), std::nullopt);

  a.set_pending_transcript_text("later words", "speaker");
  a.set_pending_transcript_text("newer words", "mic");  // replaces
  EXPECT_EQ(a.pending(), (std::optional<PendingTranscript>(PendingTranscript{"newer words", "mic"})));
}

TEST(LiveTranscriptAssembler, AFullyCommittedPendingTextIsNotATailAndIsStillTaken) {
  LiveTranscriptAssembler a;
  a.set_committed_transcript_text("see you tomorrow");
  a.set_pending_transcript_text("tomorrow", "mic");
  EXPECT_FALSE(a.has_uncommitted_tail());
  EXPECT_EQ(a.take_uncommitted_tail(), std::nullopt);
  EXPECT_EQ(a.pending(), std::nullopt);
}

}  // namespace
}  // namespace ql::transcription
