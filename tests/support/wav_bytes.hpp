#pragma once
// WAV files built byte by byte, for tests of code that reads them: any
// format code, bit depth and channel count, RIFF or RF64, with the sizes in
// the header free to disagree with the data.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

struct WavBytesSpec {
  std::uint16_t format_tag = 1;  // 1 integer PCM, 3 float, 0xFFFE extensible
  std::uint16_t sub_format = 1;  // for 0xFFFE
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  std::uint16_t bits = 16;
  bool rf64 = false;
  // Added to the RIFF (or ds64) size: nonzero makes the header disagree
  // with the file's length, as while a recorder is still writing it.
  std::int64_t riff_size_error = 0;
};

inline void wav_bytes_put(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A whole file with `data` as the sample bytes.
inline std::string wav_bytes(const WavBytesSpec& spec, const std::string& data) {
  std::string fmt;
  const std::uint16_t block = static_cast<std::uint16_t>(spec.channels * spec.bits / 8);
  wav_bytes_put(fmt, spec.format_tag, 2);
  wav_bytes_put(fmt, spec.channels, 2);
  wav_bytes_put(fmt, spec.sample_rate, 4);
  wav_bytes_put(fmt, static_cast<std::uint64_t>(spec.sample_rate) * block, 4);
  wav_bytes_put(fmt, block, 2);
  wav_bytes_put(fmt, spec.bits, 2);
  if (spec.format_tag == 0xFFFE) {
    wav_bytes_put(fmt, 22, 2);
    wav_bytes_put(fmt, spec.bits, 2);
    wav_bytes_put(fmt, spec.channels == 2 ? 3 : 4, 4);
    wav_bytes_put(fmt, spec.sub_format, 2);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  }
  std::string body = "WAVE";
  const std::uint64_t ds64_len = 8 + 28;
  const std::uint64_t total = 4 + ds64_len + 8 + fmt.size() + 8 + data.size();
  body += spec.rf64 ? "ds64" : "JUNK";
  wav_bytes_put(body, 28, 4);
  wav_bytes_put(body, spec.rf64 ? total + spec.riff_size_error : 0, 8);
  wav_bytes_put(body, spec.rf64 ? data.size() : 0, 8);
  wav_bytes_put(body, 0, 8);
  wav_bytes_put(body, 0, 4);
  body += "fmt ";
  wav_bytes_put(body, fmt.size(), 4);
  body += fmt;
  body += "data";
  wav_bytes_put(body, spec.rf64 ? 0xFFFFFFFFu : data.size(), 4);
  body += data;
  std::string file = spec.rf64 ? "RF64" : "RIFF";
  wav_bytes_put(file, spec.rf64 ? 0xFFFFFFFFu : static_cast<std::uint64_t>(total + spec.riff_size_error), 4);
  return file + body;
}

// Interleaved 16-bit samples of a 440 Hz tone at half scale.
inline std::string tone_pcm16(std::uint32_t rate, std::uint16_t channels, double seconds) {
  std::string data;
  const auto frames = static_cast<std::uint64_t>(seconds * rate);
  data.reserve(frames * channels * 2);
  for (std::uint64_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c) wav_bytes_put(data, static_cast<std::uint16_t>(v), 2);
  }
  return data;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ql::test
