#pragma once
// The live recording page's "Shared call" row, in a windowed check where a
// teammate's claim captures the meeting at the fake cloud program: the
// fake made the claim's canonical recording a recording of the workspace,
// the page reads it by the public id its capture status names, and the
// row is on the page for its screenshot.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "fake_cloud_process.hpp"
#include "windowed_program.hpp"

namespace ql::program {

// Where the live page draws the row's value, in window coordinates: its
// line, and a span past the end of any other row's value on that line.
inline constexpr unsigned kSharedCallY = 208;
inline constexpr unsigned kSharedCallLeft = 480;
inline constexpr unsigned kSharedCallRight = 600;

// The canonical recording's public id of the fake's meeting `key`, or "".
inline std::string canonical_public_id_of(::ql::test::FakeCloudProcess& cloud, const std::string& key) {
  const auto meetings = nlohmann::json::parse(cloud.send("GET", "/__fake/captures/meetings").second, nullptr, false);
  if (!meetings.is_array()) return {};
  for (const auto& meeting : meetings)
    if (meeting.is_object() && meeting.value("key", std::string()) == key)
      return meeting.value("canonicalRecordingPublicId", std::string());
  return {};
}

// Whether the program asked the fake for the recording `public_id` by its
// public id, as the row's read of it does.
inline bool recording_read_by_public_id(::ql::test::FakeCloudProcess& cloud, const std::string& public_id) {
  for (const auto& request : cloud.requests()) {
    if (request.value("path", std::string()) != "/v1/graphql") continue;
    const auto body = request.value("body", std::string());
    if (body.find("QuilloryRecorder_RecordingByPublicId") != std::string::npos &&
        body.find(public_id) != std::string::npos)
      return true;
  }
  return false;
}

// The row's read reached the fake, and the page with the row is saved as
// "cloud-road-capture-shared-call.png". The program's `log` file goes into
// a failure's message.
// Failures do not end the test: the steps after it still clean up.
inline void expect_shared_call_row(::ql::test::XDesktop& x, const ::ql::test::ScreenWindow& page, ::ql::test::FakeCloudProcess& cloud,
                                   const std::string& meeting_key, const std::filesystem::path& log) {
  const std::string public_id = canonical_public_id_of(cloud, meeting_key);
  // A recording the workspace can read: a UUID, not a made-up name.
  EXPECT_EQ(public_id.size(), 36u) << "the claim names no recording of the workspace: " << public_id;
  EXPECT_TRUE(poll_until(60s, [&] { return recording_read_by_public_id(cloud, public_id); }))
      << "the page never read the shared call's recording " << public_id << "\n"
      << read_file(log).value_or("(no log)");
  // The row's value ("10:04 PM → 10:05 PM · Recording") reaches past the
  // end of the shortest value of the row that would otherwise be there
  // (the speakers' "Me").
  const auto row_drawn = [&] {
    x.raise(page);
    const ::ql::test::ScreenImage image = x.grab(page);
    if (image.width < kSharedCallRight || image.height < kSharedCallY + 8) return false;
    int light = 0;
    for (unsigned py = kSharedCallY - 8; py <= kSharedCallY + 8; ++py)
      for (unsigned px = kSharedCallLeft; px < kSharedCallRight; ++px) {
        const auto& p = image.at(px, py);
        light += p.r + p.g + p.b > 450;
      }
    return light >= 40;
  };
  EXPECT_TRUE(poll_until(30s, row_drawn)) << "the page never showed the \"Shared call\" row";
  EXPECT_TRUE(save_png(settled(x, page), screenshot_path("cloud-road-capture-shared-call.png")));
}

}  // namespace ql::program
