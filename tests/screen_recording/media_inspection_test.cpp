/*
 * Checks the two steps that judge a recorded video: reading track durations out of an MP4 file,
 * and comparing durations with the session length. The small helpers build MP4 boxes as nested
 * byte strings, so a table case can spoil a single field. The fixture writes those bytes to a
 * temporary file and runs inspect_screen_media on it. One test lets the ffmpeg tool make a real
 * file, which checks the reader against a layout not built by hand here. The completeness table
 * needs no file and passes its durations straight to check_screen_capture_completeness.
 */
#include "screen_recording/screen_media_inspection.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "screen_recording/capture_completeness.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace ql::screen_recording {
namespace {

// Puts the highest byte first, the order MP4 uses: 400 becomes 00 00 01 90. Bits above the low 32
// are dropped, so larger values need be64.
std::string be32(std::uint64_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
std::string be64(std::uint64_t v) { return be32(v >> 32) + be32(v & 0xFFFFFFFFu); }
// The size field counts its own 8 header bytes, so an empty payload gives size 8.
std::string box(const std::string& type, const std::string& payload) {
  return be32(payload.size() + 8) + type + payload;
}
// Version and flags take 4 bytes and two times take 8, which puts the time scale at payload offset
// 12. The "movie header too short" case ends exactly there.
std::string mvhd(std::uint32_t time_scale) {
  return box("mvhd", std::string(4, '\0') + std::string(8, '\0') + be32(time_scale) + be32(0) + std::string(80, '\0'));
}
// The 32-bit duration starts at payload offset 20 and ends at 24, so the case with 23 bytes is one
// short. It counts ticks of the movie time scale: 90000 at 1000 per second is 90 s.
std::string tkhd_v0(std::uint32_t duration) {
  return box("tkhd", std::string(4, '\0') + std::string(16, '\0') + be32(duration) + std::string(60, '\0'));
}
// Version 1 has wider time fields, so its 64-bit duration starts at payload offset 28. The
// explicit length 4 keeps the zero bytes, where a plain literal would end after the first byte.
std::string tkhd_v1(std::uint64_t duration) {
  return box("tkhd", std::string("\x01\0\0\0", 4) + std::string(24, '\0') + be64(duration) + std::string(60, '\0'));
}
// The four-letter handler at hdlr offset 8 is what tells a video track ("vide") from a sound track
// ("soun").
std::string trak(const std::string& tkhd, const std::string& handler) {
  return box("trak", tkhd + box("mdia", box("hdlr", std::string(8, '\0') + handler + std::string(12, '\0'))));
}
std::string moov(const std::string& children) { return box("moov", children); }
std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2"); }
std::string mdat(std::size_t n) { return box("mdat", std::string(n, '\x55')); }

class ScreenMediaInspection : public ::testing::Test {
 protected:
  Result<ScreenMediaDurations> inspect(const std::string& bytes) {
    test::write_bytes(dir_ / "screen_capture.mp4", bytes);
    return inspect_screen_media(dir_ / "screen_capture.mp4");
  }
  test::TempDir dir_;
};

TEST_F(ScreenMediaInspection, DurationsOfTheLongestTracks) {
  struct Case {
    const char* what;
    std::string bytes;
    ScreenMediaDurations expected;
  };
  // A size field of 0 lets the box run to the end of the file. A size field of 1 announces a
  // 64-bit size after the type, and that size counts a 16-byte header, hence 16 + 5 for "12345".
  // An empty optional means no track of that kind, so a file with only a text track still succeeds
  // with both empty.
  const Case cases[] = {
      {"video 90 s and audio 89.5 s",
       ftyp() + mdat(100) + moov(mvhd(1000) + trak(tkhd_v0(90000), "vide") + trak(tkhd_v0(89500), "soun")),
       {90.0, 89.5}},
      {"two video tracks keep the longer",
       ftyp() + moov(mvhd(1000) + trak(tkhd_v0(10000), "vide") + trak(tkhd_v1(12000), "vide")),
       {12.0, std::nullopt}},
      {"text tracks are ignored", ftyp() + moov(mvhd(1000) + trak(tkhd_v0(5000), "text")), {}},
      {"a movie box whose size field is 0 runs to the end",
       ftyp() + mdat(10) + be32(0) + "moov" + mvhd(600) + trak(tkhd_v0(1200), "vide"),
       {2.0, std::nullopt}},
      {"64-bit box sizes",
       box("free", "") + be32(1) + "mdat" + be64(16 + 5) + "12345" +
           be32(1) + "moov" + be64(16 + (mvhd(1000) + trak(tkhd_v0(3000), "soun")).size()) + mvhd(1000) +
           trak(tkhd_v0(3000), "soun"),
       {std::nullopt, 3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = inspect(c.bytes);
    // Must stop here on failure because the next line dereferences r. The error text is evaluated
    // only when the assertion fails, so a good result is never asked for its error.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.expected);
  }
}

TEST_F(ScreenMediaInspection, UntrustworthyFilesGiveTheirMessage) {
  const std::string good_track = trak(tkhd_v0(1000), "vide");
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Faults between top-level boxes are reported as "media file", faults inside the movie box as
  // "media metadata". A duration with all bits set means unknown in MP4, and it is refused just
  // like a zero duration or a zero time scale.
  const Case cases[] = {
      {"empty file", "", "Media is not finalized (missing movie metadata)"},
      {"cut off while recording", ftyp() + mdat(4000), "Media is not finalized (missing movie metadata)"},
      {"header cut short", ftyp() + std::string(2, '\0'), "Incomplete media file"},
      {"64-bit size cut short", ftyp() + be32(1) + "mdat" + std::string(2, '\0'), "Incomplete media file"},
      {"size smaller than its header", ftyp() + be32(4) + "free", "Invalid media file"},
      {"size past the end", ftyp() + be32(400) + "mdat", "Invalid media file"},
      {"child size smaller than its header", moov(mvhd(1000) + be32(4) + "trak"), "Invalid media metadata"},
      {"child header cut short", moov(mvhd(1000) + std::string(3, '\0')), "Incomplete media metadata"},
      {"no movie header", moov(good_track), "Missing movie header"},
      {"movie header version 2", moov(box("mvhd", std::string("\x02", 1) + std::string(40, '\0')) + good_track),
       "Unsupported movie header"},
      {"movie header too short", moov(box("mvhd", std::string(12, '\0'))), "Missing movie timescale"},
      {"track without header", moov(mvhd(1000) + box("trak", box("mdia", ""))), "Missing track header"},
      {"track without media", moov(mvhd(1000) + box("trak", tkhd_v0(10))), "Missing track media"},
      {"track without handler", moov(mvhd(1000) + box("trak", tkhd_v0(10) + box("mdia", ""))), "Missing track type"},
      {"empty track header", moov(mvhd(1000) + trak(box("tkhd", ""), "vide")), "Missing track duration"},
      {"version 0 track header too short", moov(mvhd(1000) + trak(box("tkhd", std::string(23, '\0')), "vide")),
       "Missing track duration"},
      {"track header version 3", moov(mvhd(1000) + trak(box("tkhd", "\x03" + std::string(40, '\0')), "vide")),
       "Unsupported track duration"},
      {"version 0 duration with all bits set", moov(mvhd(1000) + trak(tkhd_v0(0xFFFFFFFFu), "vide")),
       "Media has no finalized duration"},
      {"version 1 duration with all bits set", moov(mvhd(1000) + trak(tkhd_v1(~0ull), "soun")),
       "Media has no finalized duration"},
      {"zero duration", moov(mvhd(1000) + trak(tkhd_v0(0), "vide")), "Media has no finalized duration"},
      {"zero time scale", moov(mvhd(0) + good_track), "Media has no finalized duration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = inspect(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  // A movie box one byte above the limit (the file is sparse).
  const auto big = dir_ / "big.mp4";
  // Only the 16 header bytes are written; the resize below then stretches the file to the declared
  // size. Without it the box would also run past the end of the file, and the limit would not be
  // the only thing wrong.
  test::write_bytes(big, be32(1) + "moov" + be64(16 + kMovieBoxInspectionLimit + 1));
  std::filesystem::resize_file(big, 16 + kMovieBoxInspectionLimit + 1);
  auto too_big = inspect_screen_media(big);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message, "Media metadata exceeds inspection limit");

  auto missing = inspect_screen_media(dir_ / "nothing.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

// Runs a program from an argument vector and returns its exit status.
int run_program(std::vector<std::string> args) {
  // These pointers lead into the strings of args, so args must stay unchanged until the exec. The
  // closing null pointer is how execvp finds the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    // Reached only if execvp failed. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 is the shell's code for a command not found.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal has no exit code and gives -1, so it can't pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ScreenMediaInspection, FileMadeByTheFfmpegToolReportsItsTrackDurations) {
  auto out = dir_ / "made.mp4";
  int rc = run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "color=size=64x64:rate=10:duration=90", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=89.5", "-c:v", "libx264", "-preset",
                        "ultrafast", "-c:a", "aac", out.string()});
  ASSERT_EQ(rc, 0) << "the ffmpeg tool (scripts/setup.sh installs it) could not make the file";
  auto r = inspect_screen_media(out);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->video_seconds && r->audio_seconds);
  // The two lengths differ by 0.5 s, ten times the tolerance, so swapped tracks would fail.
  EXPECT_NEAR(*r->video_seconds, 90.0, 0.05);
  EXPECT_NEAR(*r->audio_seconds, 89.5, 0.05);
}

TEST(ScreenCaptureCompleteness, VideoMustCoverTheSessionAndCarryItsAudio) {
  const char* kMissingAudio =
      "Screen video is missing captured audio. Original files have been kept; this video will not be uploaded.";
  struct Case {
    const char* what;
    ScreenCaptureMediaSummary media;
    double session;
    bool require_audio;
    const char* message;  // nullptr: passes
  };
  // The cases bracket an allowed shortfall of 5 s or 2 % of the session, whichever is larger. For
  // 100 s that is 5 s, so 96 passes and 94 fails; for 1000 s it is 20 s, so 981 passes and 979
  // fails. Missing audio passes for a 4 s video but not for one of 60 s. No case sits exactly on a
  // limit.
  const Case cases[] = {
      {"no video track", {std::nullopt, 10.0}, 10.0, false, "The screen recording has no video track"},
      {"96 of 100 s is inside 5 s", {96.0, std::nullopt}, 100.0, false, nullptr},
      {"94 of 100 s",
       {94.0, std::nullopt},
       100.0,
       false,
       "Screen capture saved only 94.0 seconds of a 100.0-second session. The original audio and camera files have "
       "been kept; this incomplete video will not be uploaded."},
      {"981 of 1000 s is inside 2 %", {981.0, std::nullopt}, 1000.0, false, nullptr},
      {"979 of 1000 s",
       {979.0, std::nullopt},
       1000.0,
       false,
       "Screen capture saved only 979.0 seconds of a 1000.0-second session. The original audio and camera files have "
       "been kept; this incomplete video will not be uploaded."},
      {"video longer than the session", {130.0, 130.0}, 100.0, true, nullptr},
      {"60 s video without audio", {60.0, std::nullopt}, 60.0, true, kMissingAudio},
      {"4 s video without audio is inside 5 s", {4.0, std::nullopt}, 4.0, true, nullptr},
      {"audio not required is not looked at", {60.0, std::nullopt}, 60.0, false, nullptr},
      {"audio far shorter than the video", {60.0, 50.0}, 60.0, true, kMissingAudio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = check_screen_capture_completeness(c.media, c.session, c.require_audio);
    if (c.message) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.message);
    } else {
      EXPECT_TRUE(r) << r.error().message;
    }
  }
}

}  // namespace
}  // namespace ql::screen_recording
