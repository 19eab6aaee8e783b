// The decisions taken on a capture reply: the canonical reference, the
// claim row's change after a resolve, a persisted claim's fate after a
// restart, when a canonical link task starts, and the live-transcript
// flag's argument check.

#include "capture_coordination/capture_decisions.hpp"

#include <gtest/gtest.h>

#include "support/real_app.hpp"

namespace ql::capture_coordination {
namespace {

using Change = db::CaptureClaimContextChange;
using S = CaptureBotStatus;

// Tests the decision functions mostly through tables of replies and expected outcomes, without a
// cloud or a database. The small builders make replies with fixed ids such as c-own, c-obs and
// rec-bot, so an expected value shows whether an id came from the reply or from the request. Claim
// row changes are compared as text through describe, persisted claim decisions as values. Starting
// a link task needs an executor, so that test alone creates an application runtime and records
// what its tasks were given.
ResolveCaptureResponse owner(S state, std::optional<std::string> public_id = std::nullopt) {
  return CaptureOwnerResolution{.meeting_key = "m",
                                .state = state,
                                .claim_id = "c-own",
                                .claim_token = "tok",
                                .sdk_upload_id = "up-1",
                                .canonical_recording_public_id = std::move(public_id)};
}
// An observer reply carries a claim id but no token or upload id, which is why its persisted row
// shows "-" for both.
ResolveCaptureResponse observer(S state, std::optional<std::string> recording_id = std::nullopt) {
  return CaptureObserverResolution{
      .meeting_key = "m", .state = state, .claim_id = "c-obs", .canonical_recording_id = std::move(recording_id)};
}
// A bot reply has no claim id of its own, so a claim to forget can come only from the request.
ResolveCaptureResponse bot(std::string recording_id = "rec-bot") {
  return CaptureBotCanonicalResolution{.meeting_key = "m", .state = S::Capturing, .canonical_recording_id = recording_id};
}
ResolveCaptureResponse waiting() { return CaptureWaitingResolution{.meeting_key = "m", .state = S::Joining}; }

// A compact text of a change, so a table can say what it expects.
std::string describe(const ClaimPersistenceAction& action) {
  // One overload per alternative: std::visit stops compiling if the change type gains a kind that
  // is not described here. An absent optional prints as "-", which keeps it apart from an empty
  // string.
  struct Describe {
    std::string operator()(const Change::Unchanged&) const { return "nothing"; }
    std::string operator()(const Change::Persist& p) const {
      return "persist " + p.role + " " + p.claim_id + " token=" + p.claim_token.value_or("-") +
             " upload=" + p.sdk_upload_id.value_or("-") + " ref=" + p.canonical_recording_public_id.value_or("-");
    }
    std::string operator()(const Change::Refresh& r) const { return "refresh " + r.claim_id; }
    std::string operator()(const Change::Forget& f) const { return "forget " + f.claim_id; }
  };
  return std::visit(Describe{}, action.value);
}

TEST(CaptureDecisions, CanonicalReferencePrefersANonBlankPublicId) {
  // The public id holds blanks alone and counts as absent, so the recording id is used, trimmed of
  // its spaces and tab to "rec-7". Once the public id has text it wins, although the recording id
  // is still set.
  CaptureObserverResolution r{.canonical_recording_id = "  rec-7 \t", .canonical_recording_public_id = "   "};
  EXPECT_EQ(canonical_recording_reference(ResolveCaptureResponse{r}), "rec-7");
  r.canonical_recording_public_id = " pub-7 ";
  EXPECT_EQ(canonical_recording_reference(ResolveCaptureResponse{r}), "pub-7");
  EXPECT_EQ(canonical_recording_reference(waiting()), std::nullopt);
  EXPECT_EQ(canonical_recording_reference(CaptureLeaseResponse{.canonical_recording_id = " "}), std::nullopt);
  EXPECT_EQ(canonical_recording_reference(CaptureLeaseResponse{.canonical_recording_id = "r"}), "r");
}

TEST(CaptureDecisions, ClaimPersistenceActionTable) {
  // `link_stored` says whether the canonical link was written. In this table it matters for bot
  // replies: they give up the request's claim only after the link is in place.
  struct Case {
    ResolveCaptureResponse reply;
    std::optional<std::string> request_claim;
    bool link_stored;
    const char* expected;
  };
  // An owner or observer that has ended forgets the claim named in the reply: with "c-old"
  // requested, a complete owner still gives "forget c-own". The reference is trimmed, " pub " to
  // "pub", but the request's claim id is not, hence the two spaces in "forget  c-req ": it must
  // match the stored row exactly.
  const Case cases[] = {
      {owner(S::Uploading, " pub "), std::nullopt, false, "persist owner c-own token=tok upload=up-1 ref=pub"},
      {owner(S::Joining), "c-old", true, "persist owner c-own token=tok upload=up-1 ref=-"},
      {owner(S::Failed), std::nullopt, false, "forget c-own"},
      {owner(S::Complete), "c-old", true, "forget c-own"},
      {observer(S::Capturing, "rec-9"), std::nullopt, false, "persist observer c-obs token=- upload=- ref=rec-9"},
      {observer(S::Complete), std::nullopt, false, "forget c-obs"},
      {bot(), " c-req ", true, "forget  c-req "},
      {bot(), "c-req", false, "nothing"},
      {bot(), std::nullopt, true, "nothing"},
      {waiting(), "c-req", true, "nothing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(claim_persistence_action(c.reply, c.request_claim, c.link_stored)), c.expected)
        << resolution_role_name(c.reply) << " " << c.request_claim.value_or("-") << " " << c.link_stored;
}

TEST(CaptureDecisions, PersistedClaimDecisionTable) {
  using O = std::optional<std::string>;
  // `claim_recording` is the recording stored with the claim and `active_recording` the one being
  // captured now; either may be absent.
  struct Case {
    O claim_recording;
    O active_recording;
    ResolveCaptureResponse reply;
    PersistedClaimDecision expected;
  };
  // An active owner claim is kept only if both recordings are present and equal; two absent ones
  // do not match, so that claim is released with its token. A finished owner claim is discarded
  // even on a match. An observer or bot reply links when it has a reference and the claim has a
  // recording, even if the observer's capture is complete. Without a reference, a capturing
  // observer waits and a failed one is discarded. A blank bot id counts as no reference.
  const Case cases[] = {
      {"rec-1", "rec-1", owner(S::Capturing), KeepClaim{}},
      {"rec-1", std::nullopt, owner(S::Capturing), ReleaseOrphanClaim{"c-own", "tok"}},
      {"rec-1", "rec-2", owner(S::Joining), ReleaseOrphanClaim{"c-own", "tok"}},
      {std::nullopt, std::nullopt, owner(S::Uploading), ReleaseOrphanClaim{"c-own", "tok"}},
      {"rec-1", "rec-1", owner(S::Complete), DiscardClaim{}},
      {std::nullopt, "rec-1", observer(S::Capturing, "can"), DiscardClaim{}},
      {"rec-1", std::nullopt, observer(S::Complete, " can "), LinkClaimRecording{"rec-1", "can"}},
      {"rec-1", std::nullopt, observer(S::Capturing), WaitForClaim{}},
      {"rec-1", std::nullopt, observer(S::Failed), DiscardClaim{}},
      {std::nullopt, std::nullopt, bot(), DiscardClaim{}},
      {"rec-1", std::nullopt, bot(), LinkClaimRecording{"rec-1", "rec-bot"}},
      {"rec-1", std::nullopt, bot("  "), DiscardClaim{}},
      {std::nullopt, std::nullopt, waiting(), WaitForClaim{}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The index is the only thing that tells the rows apart in a failure message.
    EXPECT_EQ(persisted_claim_decision(c.claim_recording, c.active_recording, c.reply), c.expected) << "case " << i;
  }
}

TEST(CaptureDecisions, ALinkTaskStartsOnlyWithARecordingAndAReference) {
  ql::test::RealApp real;
  std::vector<std::string> linked;
  // The arguments are taken by value because the coroutine can run after the spawning call has
  // returned. The reference is dereferenced unchecked: a task is started only for a reply that has
  // one.
  const ResolveLinkTask resolve_task = [&](std::string id, ResolveCaptureResponse reply) -> Task<void> {
    linked.push_back(id + "->" + *canonical_recording_reference(reply));
    co_return;
  };
  const HeartbeatLinkTask heartbeat_task = [&](std::string id, CaptureLeaseResponse reply) -> Task<void> {
    linked.push_back(id + "=>" + *canonical_recording_reference(reply));
    co_return;
  };
  const auto ex = real.runtime->executor();
  EXPECT_FALSE(spawn_resolve_canonical_link(ex, std::nullopt, bot(), resolve_task));
  EXPECT_FALSE(spawn_resolve_canonical_link(ex, "rec-1", waiting(), resolve_task));
  EXPECT_TRUE(spawn_resolve_canonical_link(ex, "rec-1", bot(), resolve_task));
  EXPECT_FALSE(spawn_heartbeat_canonical_link(ex, "rec-2", CaptureLeaseResponse{}, heartbeat_task))
      << "a heartbeat reply without a canonical id starts nothing";
  EXPECT_TRUE(spawn_heartbeat_canonical_link(ex, "rec-2", CaptureLeaseResponse{.canonical_recording_public_id = "p"},
                                             heartbeat_task));
  real.runtime->run_until_idle();
  // The list is read after the runtime has gone idle, so both started tasks have ended. Two
  // entries also show that the three refused calls ran nothing. "->" marks a resolve task and "=>"
  // a heartbeat task.
  EXPECT_EQ(linked, (std::vector<std::string>{"rec-1->rec-bot", "rec-2=>p"}));
}

TEST(CaptureDecisions, HostedLiveTranscriptActivityCheck) {
  // A null `error` means the request is accepted.
  struct Case {
    std::string id;
    std::string source;
    const char* error;
  };
  // Sources are trimmed but compared with case, so "Quillory_Team" is refused. The 257-character
  // id comes with a bad source as well, and the id error it expects fixes the order of the checks:
  // id first, then source.
  const Case cases[] = {
      {" rec-1 ", "  quillory_bot ", nullptr},
      {"rec-1", "quillory_team", nullptr},
      {"rec-1", "dazize_realtime", nullptr},
      {"rec-1", "Quillory_Team", "Live transcript source is not canonical"},
      {"rec-1", "", "Live transcript source is not canonical"},
      {std::string(257, 'r'), "nonsense", "Local recording ID is invalid"},
      {"   ", "quillory_bot", "Local recording ID is invalid"},
  };
  for (const auto& c : cases) {
    auto checked = validate_hosted_live_transcript_activity({c.id, true, c.source});
    if (c.error) {
      ASSERT_FALSE(checked) << c.id << "/" << c.source;
      EXPECT_EQ(checked.error().message, c.error);
    } else {
      ASSERT_TRUE(checked) << c.id << "/" << c.source;
    }
  }
  // Acceptance also normalizes: the caller gets both strings trimmed and the flag unchanged, here
  // false.
  EXPECT_EQ(*validate_hosted_live_transcript_activity({" rec-1 ", false, " quillory_bot "}),
            (HostedLiveTranscriptActivityRequest{"rec-1", false, "quillory_bot"}));
}

}  // namespace
}  // namespace ql::capture_coordination
