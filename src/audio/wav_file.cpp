#include "audio/wav_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace ql::audio {

namespace {

constexpr std::uint32_t kWavMax32 = 0xFFFFFFFFu;
// RIFF size = file length - 8 = header after the first 8 bytes + data.
constexpr std::uint64_t kWavRiffOverhead = kWavHeaderBytes - 8;
constexpr std::uint32_t kWavDs64Body = 28;

std::string wav_errno_text(const std::filesystem::path& path, const char* what) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

void wav_put_u16(std::uint8_t*& p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p += 2;
}
void wav_put_u32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  p += 4;
}
void wav_put_u64(std::uint8_t*& p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  p += 8;
}
void wav_put_tag(std::uint8_t*& p, const char* tag) {
  std::memcpy(p, tag, 4);
  p += 4;
}
std::uint16_t wav_get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t wav_get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t wav_get_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(wav_get_u32(p)) | (static_cast<std::uint64_t>(wav_get_u32(p + 4)) << 32);
}

bool wav_pwrite_all(int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return true;
}

bool wav_pread_all(int fd, std::uint8_t* data, std::size_t n, std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, data + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

struct WavFd {
  int fd = -1;
  ~WavFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, WavSpec spec) {
  WavWriter w;
  w.path_ = path;
  w.spec_ = spec;
  w.bytes_per_sample_ = spec.format == WavSampleFormat::Pcm16 ? 2 : 4;
  w.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (w.fd_ < 0) return fail(wav_errno_text(path, "cannot create"));
  w.buffer_.reserve(kWavWriteBufferBytes);
  w.file_pos_ = kWavHeaderBytes;
  if (auto r = w.write_header(); !r) return std::unexpected(r.error());
  return w;
}

WavWriter::WavWriter(WavWriter&& other) noexcept { *this = std::move(other); }

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this == &other) return *this;
  close_fd();
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  spec_ = other.spec_;
  bytes_per_sample_ = other.bytes_per_sample_;
  buffer_ = std::move(other.buffer_);
  file_pos_ = other.file_pos_;
  data_bytes_ = other.data_bytes_;
  rf64_ = other.rf64_;
  finalized_ = other.finalized_;
  return *this;
}

WavWriter::~WavWriter() { close_fd(); }

void WavWriter::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<void> WavWriter::write_buffer() {
  if (fd_ < 0) return fail(fmt::format("write to a closed WAV file {}", path_.string()));
  if (buffer_.empty()) return {};
  // A buffer of digital silence becomes a hole: the bytes read as zeros.
  const bool silent = std::all_of(buffer_.begin(), buffer_.end(), [](std::uint8_t b) { return b == 0; });
  if (!silent && !wav_pwrite_all(fd_, buffer_.data(), buffer_.size(), file_pos_))
    return fail(wav_errno_text(path_, "cannot write"));
  file_pos_ += buffer_.size();
  buffer_.clear();
  return {};
}

Result<void> WavWriter::write_header() {
  const std::uint64_t riff_size = kWavRiffOverhead + data_bytes_;
  // Once RF64, always RF64: the header never shrinks back.
  if (riff_size > kWavMax32) rf64_ = true;
  const std::uint32_t bits = bytes_per_sample_ * 8;
  const std::uint32_t block_align = bytes_per_sample_ * spec_.channels;

  std::uint8_t header[kWavHeaderBytes];
  std::uint8_t* p = header;
  wav_put_tag(p, rf64_ ? "RF64" : "RIFF");
  wav_put_u32(p, rf64_ ? kWavMax32 : static_cast<std::uint32_t>(riff_size));
  wav_put_tag(p, "WAVE");
  wav_put_tag(p, rf64_ ? "ds64" : "JUNK");
  wav_put_u32(p, kWavDs64Body);
  if (rf64_) {
    wav_put_u64(p, riff_size);
    wav_put_u64(p, data_bytes_);
    wav_put_u64(p, data_bytes_ / block_align);
    wav_put_u32(p, 0);  // no table entries
  } else {
    std::memset(p, 0, kWavDs64Body);
    p += kWavDs64Body;
  }
  wav_put_tag(p, "fmt ");
  wav_put_u32(p, 16);
  wav_put_u16(p, spec_.format == WavSampleFormat::Pcm16 ? 1 : 3);
  wav_put_u16(p, spec_.channels);
  wav_put_u32(p, spec_.sample_rate);
  wav_put_u32(p, spec_.sample_rate * block_align);
  wav_put_u16(p, static_cast<std::uint16_t>(block_align));
  wav_put_u16(p, static_cast<std::uint16_t>(bits));
  wav_put_tag(p, "data");
  wav_put_u32(p, rf64_ ? kWavMax32 : static_cast<std::uint32_t>(data_bytes_));

  if (!wav_pwrite_all(fd_, header, sizeof header, 0)) return fail(wav_errno_text(path_, "cannot write the header of"));
  // A file that ends in a skipped run of silence gets its full length.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(wav_errno_text(path_, "cannot stat"));
  if (static_cast<std::uint64_t>(st.st_size) < file_pos_ && ::ftruncate(fd_, static_cast<off_t>(file_pos_)) != 0)
    return fail(wav_errno_text(path_, "cannot extend"));
  return {};
}

Result<void> WavWriter::flush() {
  if (auto r = write_buffer(); !r) return r;
  return write_header();
}

Result<void> WavWriter::finalize() {
  if (finalized_) return {};
  if (auto r = flush(); !r) return r;
  if (::fsync(fd_) != 0) return fail(wav_errno_text(path_, "cannot sync"));
  if (::close(fd_) != 0) {
    fd_ = -1;
    return fail(wav_errno_text(path_, "cannot close"));
  }
  fd_ = -1;
  finalized_ = true;
  return {};
}

Result<void> WavWriter::skip_zero_bytes_for_test(std::uint64_t bytes) {
  if (auto r = write_buffer(); !r) return r;
  file_pos_ += bytes;
  data_bytes_ += bytes;
  return {};
}

Result<WavInfo> read_wav_info(const std::filesystem::path& path) {
  WavFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(wav_errno_text(path, "cannot open"));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(wav_errno_text(path, "cannot stat"));
  const auto file_len = static_cast<std::uint64_t>(st.st_size);
  auto bad = [&](std::string_view why) { return fail(fmt::format("{} is not a readable WAV file: {}", path.string(), why)); };

  std::uint8_t head[12];
  std::size_t got = 0;
  if (!wav_pread_all(file.fd, head, sizeof head, 0, got)) return fail(wav_errno_text(path, "cannot read"));
  if (got < sizeof head) return bad("too short");
  WavInfo info;
  if (std::memcmp(head, "RF64", 4) == 0) {
    info.rf64 = true;
  } else if (std::memcmp(head, "RIFF", 4) != 0) {
    return bad("no RIFF or RF64 header");
  }
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return bad("not WAVE");

  std::optional<std::uint64_t> ds64_data;
  bool have_fmt = false;
  std::uint16_t bits = 0;
  std::uint64_t pos = 12;
  for (;;) {
    std::uint8_t ch[8];
    if (!wav_pread_all(file.fd, ch, sizeof ch, pos, got)) return fail(wav_errno_text(path, "cannot read"));
    if (got < sizeof ch) return bad("no data chunk");
    const std::uint32_t size = wav_get_u32(ch + 4);
    const std::uint64_t body = pos + 8;
    if (std::memcmp(ch, "ds64", 4) == 0) {
      std::uint8_t ds[24];
      if (size < sizeof ds || !wav_pread_all(file.fd, ds, sizeof ds, body, got) || got < sizeof ds)
        return bad("short ds64 chunk");
      ds64_data = wav_get_u64(ds + 8);
    } else if (std::memcmp(ch, "fmt ", 4) == 0) {
      std::uint8_t f[16];
      if (size < sizeof f || !wav_pread_all(file.fd, f, sizeof f, body, got) || got < sizeof f)
        return bad("short fmt chunk");
      std::uint16_t tag = wav_get_u16(f);
      if (tag == 0xFFFE && size >= 40) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        std::uint8_t sub[2];
        if (!wav_pread_all(file.fd, sub, 2, body + 24, got) || got < 2) return bad("short fmt chunk");
        tag = wav_get_u16(sub);
      }
      info.spec.channels = wav_get_u16(f + 2);
      info.spec.sample_rate = wav_get_u32(f + 4);
      bits = wav_get_u16(f + 14);
      if (tag == 1 && bits == 16) {
        info.spec.format = WavSampleFormat::Pcm16;
      } else if (tag == 3 && bits == 32) {
        info.spec.format = WavSampleFormat::Float32;
      } else {
        return bad(fmt::format("unsupported sample format (tag {}, {} bits)", tag, bits));
      }
      if (info.spec.channels == 0) return bad("zero channels");
      have_fmt = true;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!have_fmt) return bad("data before fmt");
      info.data_offset = body;
      const std::uint64_t available = file_len > body ? file_len - body : 0;
      std::uint64_t declared = size;
      if (info.rf64 && size == kWavMax32) {
        if (!ds64_data) return bad("RF64 without ds64");
        declared = *ds64_data;
      }
      // A writer killed before its first header update leaves 0; a file cut
      // short leaves a size past the end: the file's length tells how much
      // audio is really there. A smaller size is kept (chunks may follow).
      if (declared == 0 || declared > available) {
        info.size_recovered = declared != available;
        declared = available;
      }
      const std::uint64_t frame_bytes = static_cast<std::uint64_t>(bits / 8) * info.spec.channels;
      info.data_bytes = declared - declared % frame_bytes;
      info.frames = info.data_bytes / frame_bytes;
      return info;
    }
    pos = body + size + (size & 1);
  }
}

Result<std::vector<float>> read_wav_samples(const std::filesystem::path& path, const WavInfo& info,
                                            std::uint64_t first, std::uint64_t count) {
  WavFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(wav_errno_text(path, "cannot open"));
  const std::uint32_t bytes = info.spec.format == WavSampleFormat::Pcm16 ? 2 : 4;
  const std::uint64_t frame_bytes = static_cast<std::uint64_t>(bytes) * info.spec.channels;
  if (first >= info.frames) return std::vector<float>{};
  count = std::min(count, info.frames - first);
  std::vector<std::uint8_t> raw(count * frame_bytes);
  std::size_t got = 0;
  if (!wav_pread_all(file.fd, raw.data(), raw.size(), info.data_offset + first * frame_bytes, got))
    return fail(wav_errno_text(path, "cannot read"));
  std::vector<float> out(got / bytes);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = raw.data() + i * bytes;
    if (bytes == 2) {
      out[i] = static_cast<float>(static_cast<std::int16_t>(wav_get_u16(p))) / 32768.0f;
    } else {
      std::uint32_t u = wav_get_u32(p);
      std::memcpy(&out[i], &u, 4);
    }
  }
  return out;
}

}  // namespace ql::audio
