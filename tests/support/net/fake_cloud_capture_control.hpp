#pragma once
// The control requests of the fake's capture coordination, for a test that
// drives the fake cloud program from another process:
//
//   POST /__fake/captures/clock     {"advance_s": N} (a whole number):
//                                   moves the fake's own clock, on which
//                                   capture leases lapse, N seconds on;
//                                   answers {"now_s": the clock's reading}
//   GET  /__fake/captures/meetings  who captures each meeting:
//                                   [{"key", "ownerInstallationId",
//                                   "claimId", "released",
//                                   "leaseExpiresAt",
//                                   "canonicalRecordingId",
//                                   "canonicalRecordingPublicId",
//                                   "observers": [...]}]
//
// A lease lasts 30 s of that clock, so a test lets one lapse in an instant
// instead of waiting half a minute of real time.

#include "support/net/fake_cloud_captures.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

void serve_capture_controls(FakeServer& server, FakeCaptures& captures);

}  // namespace ql::test
