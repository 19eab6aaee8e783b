/*
 * Reads WAV files of integer or 32-bit float samples and writes 16-bit PCM ones.
 * WavPcmReader::open walks the chunks up to "data" and records where the samples lie; after that,
 * read_pcm16 delivers blocks converted to 16 bits, while the single-sample readers go through
 * next_sample_bytes with a buffer and a position of their own. The two ways of reading do not move
 * each other's position. Pcm16WavWriter starts with a header that declares no data, appends
 * buffered samples, and must be finalized to make the header true. check_wav_complete compares the
 * declared size with the file's length.
 */
#include "audio_encoder/wav_pcm.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/fs_util.hpp"

namespace ql::audio_encoder {
namespace {

Error wav_io_error(int err) { return Error(std::system_category().message(err)); }

// WAV numbers are stored low byte first: bytes 0x80 0xBB give 0xBB80, which is 48000.
std::uint16_t wav_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t wav_le32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t wav_le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(wav_le32(p)) | (static_cast<std::uint64_t>(wav_le32(p + 4)) << 32);
}
void wav_put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void wav_put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads exactly `n` bytes at `offset`; false when the file ends first.
Result<bool> wav_pread_exact(int fd, void* into, std::size_t n, std::uint64_t offset) {
  auto* out = static_cast<std::uint8_t*>(into);
  std::size_t done = 0;
  while (done < n) {
    // pread takes an explicit offset and leaves the file position alone, so header, block and
    // single-sample reads can share one descriptor. It may return fewer bytes than asked, hence
    // the loop.
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(wav_io_error(errno));
    }
    if (got == 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

Result<void> wav_write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    // Continues at the file position, so successive calls append. A partial write moves `data` on
    // and the loop sends the rest.
    ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(wav_io_error(errno));
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return {};
}

// The caller owns the returned descriptor and must close it.
Result<int> wav_open_read(const std::filesystem::path& path) {
  auto fd = open_regular_file_for_reading(path);
  if (!fd) return fail(regular_file_open_error_text(path, fd.error()));
  return *fd;
}

// "\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71" after
// the format code: the GUID tail of every extensible sub-format.
constexpr std::array<std::uint8_t, 14> kExtensibleGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                              0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

}  // namespace

// The length must match exactly, so both a truncated file and one with extra bytes at the end are
// refused. The descriptor is a plain int here, which is why each exit closes it.
Result<void> check_wav_complete(const std::filesystem::path& path) {
  int fd = QL_TRY(wav_open_read(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(wav_io_error(err));
  }
  std::array<std::uint8_t, 36> head{};
  auto got = wav_pread_exact(fd, head.data(), 12, 0);
  if (!got) {
    ::close(fd);
    return std::unexpected(got.error());
  }
  if (!*got) {
    ::close(fd);
    return fail("unexpected end of file");
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  bool complete = false;
  if (std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
    if (std::memcmp(head.data(), "RIFF", 4) == 0) {
      // The size field leaves out the first 8 bytes: a 44-byte header with 96000 data bytes
      // declares 96036, and the file is 96044 long. Widening to 64 bits first keeps the + 8 from
      // wrapping.
      complete = length == static_cast<std::uint64_t>(wav_le32(head.data() + 4)) + 8;
    } else if (std::memcmp(head.data(), "RF64", 4) == 0) {
      // The true size sits in the "ds64" chunk that must follow "WAVE".
      auto ds64 = wav_pread_exact(fd, head.data() + 12, 16, 12);
      // Bytes 12 to 27 hold the chunk's name, its size and the 64-bit file size, so the chunk must
      // declare at least 8 bytes. A failed read here also ends as an incomplete file.
      complete = ds64 && *ds64 && std::memcmp(head.data() + 12, "ds64", 4) == 0 &&
                 wav_le32(head.data() + 16) >= 8 && length == wav_le64(head.data() + 20) + 8;
    }
  }
  ::close(fd);
  if (!complete) return fail(kWavIncompleteMessage);
  return {};
}

// Expects a value that is already signed. An 8-bit 127 becomes 127 << 8 = 32512, and a 24-bit
// 0x123456 becomes 0x1234, its low byte dropped without rounding.
std::int16_t int_sample_to_pcm16(std::int32_t value, std::uint16_t bits) {
  if (bits <= 16) return static_cast<std::int16_t>(value << (16 - bits));
  return static_cast<std::int16_t>(value >> (bits - 16));
}

std::int16_t float_sample_to_pcm16(float value) {
  // Must come before the clamp, which lets NaN through; converting NaN to an integer is undefined.
  if (std::isnan(value)) return 0;
  // The scale is symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383 after
  // truncation. Values beyond full scale are held at the limits.
  const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

Result<WavPcmReader> WavPcmReader::open(const std::filesystem::path& path) {
  WavPcmReader reader;
  // The reader owns the descriptor from here on, so its destructor closes it on each failing
  // return below.
  reader.fd_ = QL_TRY(wav_open_read(path));
  const int fd = reader.fd_;
  std::array<std::uint8_t, 12> riff{};
  if (!QL_TRY(wav_pread_exact(fd, riff.data(), riff.size(), 0))) return fail("Not a WAV file: the header is cut short");
  const bool rf64 = std::memcmp(riff.data(), "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(riff.data(), "RIFF", 4) != 0) || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
    return fail("Not a WAV file: no RIFF/WAVE header");

  std::uint64_t ds64_data_size = 0;
  bool have_format = false;
  std::uint64_t offset = 12;
  // Visits chunks in file order and skips unknown ones. "fmt " has to come before "data", and the
  // walk ends at "data", so later chunks are not looked at.
  while (true) {
    std::array<std::uint8_t, 8> chunk{};
    if (!QL_TRY(wav_pread_exact(fd, chunk.data(), chunk.size(), offset))) return fail("Not a WAV file: no data chunk");
    const std::uint32_t size32 = wav_le32(chunk.data() + 4);
    const std::uint64_t body = offset + 8;
    if (std::memcmp(chunk.data(), "ds64", 4) == 0) {
      std::array<std::uint8_t, 16> sizes{};
      if (size32 < 16 || !QL_TRY(wav_pread_exact(fd, sizes.data(), sizes.size(), body)))
        return fail("Not a WAV file: damaged ds64 chunk");
      // The second 64-bit field is the data size; the first, the file size, is what
      // check_wav_complete uses.
      ds64_data_size = wav_le64(sizes.data() + 8);
    } else if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
      std::array<std::uint8_t, 40> fmt{};
      if (size32 < 16) return fail("Not a WAV file: damaged format chunk");
      // Takes at most 40 bytes of the chunk; a shorter chunk leaves the rest of `fmt` zero.
      const std::size_t want = std::min<std::size_t>(size32, fmt.size());
      if (!QL_TRY(wav_pread_exact(fd, fmt.data(), want, body))) return fail("Not a WAV file: damaged format chunk");
      std::uint16_t tag = wav_le16(fmt.data());
      auto& f = reader.format_;
      f.channels = wav_le16(fmt.data() + 2);
      f.sample_rate = wav_le32(fmt.data() + 4);
      f.block_align = wav_le16(fmt.data() + 12);
      f.bits_per_sample = wav_le16(fmt.data() + 14);
      // The extensible form keeps the real format code in bytes 24 and 25, followed by the fixed
      // GUID tail in bytes 26 to 39, so all 40 bytes are needed.
      if (tag == 0xFFFE) {
        if (size32 < 40 || std::memcmp(fmt.data() + 26, kExtensibleGuidTail.data(), kExtensibleGuidTail.size()) != 0)
          return fail("Unsupported WAV sample format");
        tag = wav_le16(fmt.data() + 24);
      }
      if (tag == 1) {
        f.is_float = false;
        if (f.bits_per_sample < 8 || f.bits_per_sample > 32 || f.bits_per_sample % 8 != 0)
          return fail("Unsupported WAV sample format");
      } else if (tag == 3) {
        f.is_float = true;
        if (f.bits_per_sample != 32) return fail("Unsupported WAV sample format");
      } else {
        return fail("Unsupported WAV sample format");
      }
      if (f.channels == 0) return fail("Not a WAV file: no channels");
      // Samples must be packed without padding: stereo 24-bit needs 2 * 3 = 6 bytes per frame. The
      // read functions step by bits / 8 and would drift out of place otherwise.
      if (f.block_align != f.channels * (f.bits_per_sample / 8)) return fail("Not a WAV file: inconsistent block size");
      have_format = true;
    } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
      if (!have_format) return fail("Not a WAV file: data before format");
      std::uint64_t data_size = size32;
      // In RF64 a 32-bit size of all ones says that the real size is the one from "ds64"; any
      // other value is used as it stands.
      if (rf64 && size32 == 0xFFFFFFFFu) data_size = ds64_data_size;
      // Frames round down while samples_ also counts an incomplete last frame: 10 data bytes of
      // 16-bit stereo are 2 frames but 5 samples.
      reader.frames_ = reader.format_.block_align ? data_size / reader.format_.block_align : 0;
      reader.next_offset_ = body;
      reader.data_offset_ = body;
      reader.samples_ = data_size / (reader.format_.bits_per_sample / 8);
      return reader;
    }
    // Chunks start at even offsets, so an odd size is followed by one pad byte: a body of 5 bytes
    // moves the walk on by 6.
    offset = body + size32 + (size32 & 1u);
  }
}

WavPcmReader::WavPcmReader(WavPcmReader&& other) noexcept { *this = std::move(other); }

WavPcmReader& WavPcmReader::operator=(WavPcmReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor does not close the descriptor that now belongs
    // here.
    fd_ = std::exchange(other.fd_, -1);
    format_ = other.format_;
    frames_ = other.frames_;
    frames_read_ = other.frames_read_;
    next_offset_ = other.next_offset_;
    raw_ = std::move(other.raw_);
    data_offset_ = other.data_offset_;
    samples_ = other.samples_;
    sample_pos_ = other.sample_pos_;
    buffer_ = std::move(other.buffer_);
    buf_pos_ = other.buf_pos_;
    buf_len_ = other.buf_len_;
  }
  return *this;
}

WavPcmReader::~WavPcmReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns the number of frames delivered, 0 at the end. With 100 frames left, a request for 4096
// gives 100. A failed read leaves both the position and `out` as they were.
Result<std::size_t> WavPcmReader::read_pcm16(std::size_t max_frames, std::vector<std::int16_t>& out) {
  const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(max_frames, frames_ - frames_read_));
  const std::size_t bytes = frames * format_.block_align;
  raw_.resize(bytes);
  if (frames > 0 && !QL_TRY(wav_pread_exact(fd_, raw_.data(), bytes, next_offset_)))
    return fail("Failed to read WAV samples: the file ends before its declared length");
  next_offset_ += bytes;
  frames_read_ += frames;

  const std::size_t count = frames * format_.channels;
  out.resize(count);
  const std::uint8_t* p = raw_.data();
  const std::uint16_t bits = format_.bits_per_sample;
  if (format_.is_float) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
      float v;
      // The bits are assembled by byte order and then copied into the float, which needs no
      // aligned source pointer.
      std::uint32_t u = wav_le32(p);
      std::memcpy(&v, &u, sizeof v);
      out[i] = float_sample_to_pcm16(v);
    }
  } else if (bits == 16) {
    for (std::size_t i = 0; i < count; ++i, p += 2) out[i] = static_cast<std::int16_t>(wav_le16(p));
  } else {
    const std::size_t width = bits / 8;
    for (std::size_t i = 0; i < count; ++i, p += width) {
      std::int32_t v;
      if (width == 1) {
        v = static_cast<std::int32_t>(p[0]) - 128;  // 8-bit WAV samples are unsigned
      } else {
        // For 24-bit bytes FF FF FF, u is 0x00FFFFFF; shifted up by 8 it is 0xFFFFFF00, and the
        // signed shift back down gives -1. At 32 bits both shifts are 0.
        std::uint32_t u = 0;
        for (std::size_t b = 0; b < width; ++b) u |= static_cast<std::uint32_t>(p[b]) << (8 * b);
        u <<= 32 - 8 * width;  // sign-extend through the top bit
        v = static_cast<std::int32_t>(u) >> (32 - 8 * width);
      }
      out[i] = int_sample_to_pcm16(v, bits);
    }
  }
  return frames;
}

// Gives text such as "2 ch, 48000 Hz, 16-bit integer".
std::string describe_wav_format(const WavFormat& format) {
  return fmt::format("{} ch, {} Hz, {}-bit {}", format.channels, format.sample_rate, format.bits_per_sample,
                     format.is_float ? "float" : "integer");
}

// Moves only the single-sample position. Seeking to the frame count itself is allowed and means
// the end. Comparing by division keeps a huge frame number from overflowing the multiplication
// below.
Result<void> WavPcmReader::seek_frame(std::uint64_t frame) {
  if (format_.channels == 0 || frame > samples_ / format_.channels)
    return fail(fmt::format("Cannot seek to frame {}: the WAV has {} frames", frame, frames_));
  sample_pos_ = frame * format_.channels;
  // The buffered bytes belong to the old position; emptying the buffer makes the next read fetch
  // from the new one.
  buf_pos_ = buf_len_ = 0;
  return {};
}

// Yields the bytes of one sample, an empty optional once all samples are used up, or an error when
// the file cannot supply them.
Result<std::optional<const std::uint8_t*>> WavPcmReader::next_sample_bytes() {
  using Bytes = std::optional<const std::uint8_t*>;
  if (sample_pos_ >= samples_) return Bytes();
  const std::size_t width = format_.bits_per_sample / 8;
  if (buf_pos_ + width > buf_len_) {
    // Refill from the next sample on, whole samples only.
    const std::uint64_t left = (samples_ - sample_pos_) * width;
    // Rounded down to whole samples, so none is split between two refills: 100 bytes of room with
    // 3-byte samples would give 99.
    const std::size_t room = kWavSampleReadBufferBytes / width * width;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
    buffer_.resize(room);
    // Emptied before the read, so after a failure no old bytes can be taken for samples.
    buf_pos_ = buf_len_ = 0;
    auto got = wav_pread_exact(fd_, buffer_.data(), want, data_offset_ + sample_pos_ * width);
    if (!got || !*got) {
      ++sample_pos_;  // the sample counts as read: a caller that goes on moves forward
      if (!got) return std::unexpected(got.error());
      return fail("Failed to read WAV samples: the file ends before its declared length");
    }
    buf_len_ = want;
  }
  return Bytes(take_buffered(width));
}

// Format mismatches are refused before a sample is consumed. Values keep their own range and are
// not scaled up: an 8-bit byte of 200 gives 72.
Result<std::optional<std::int16_t>> WavPcmReader::read_i16_slow() {
  if (format_.is_float) return fail("WAV samples are floating point, not integers");
  if (format_.bits_per_sample > 16)
    return fail(fmt::format("WAV samples of {} bits are too wide for 16-bit values", format_.bits_per_sample));
  auto bytes = QL_TRY(next_sample_bytes());
  if (!bytes) return std::optional<std::int16_t>();
  const std::uint8_t* p = *bytes;
  if (format_.bits_per_sample == 8) return std::optional<std::int16_t>(static_cast<std::int16_t>(p[0] - 128));
  return std::optional<std::int16_t>(static_cast<std::int16_t>(wav_le16(p)));
}

// Accepts integer samples of 8 to 32 bits and returns them unscaled, so a 24-bit sample stays
// within -8388608 to 8388607.
Result<std::optional<std::int32_t>> WavPcmReader::read_i32_slow() {
  if (format_.is_float) return fail("WAV samples are floating point, not integers");
  auto bytes = QL_TRY(next_sample_bytes());
  if (!bytes) return std::optional<std::int32_t>();
  const std::uint8_t* p = *bytes;
  const std::size_t width = format_.bits_per_sample / 8;
  if (width == 1) return std::optional<std::int32_t>(static_cast<std::int32_t>(p[0]) - 128);
  std::uint32_t u = 0;
  for (std::size_t b = 0; b < width; ++b) u |= static_cast<std::uint32_t>(p[b]) << (8 * b);
  u <<= 32 - 8 * width;  // sign-extend through the top bit
  return std::optional<std::int32_t>(static_cast<std::int32_t>(u) >> (32 - 8 * width));
}

// Passes the stored float on as it is, without the clamping and NaN handling of read_pcm16.
Result<std::optional<float>> WavPcmReader::read_f32_slow() {
  if (!format_.is_float) return fail("WAV samples are integers, not 32-bit floats");
  auto bytes = QL_TRY(next_sample_bytes());
  if (!bytes) return std::optional<float>();
  float v;
  std::uint32_t u = wav_le32(*bytes);
  std::memcpy(&v, &u, sizeof v);
  return std::optional<float>(v);
}

// ------------------------------------------------------------------ writer

namespace {
constexpr std::size_t kPcm16WavHeaderBytes = 44;
constexpr std::size_t kPcm16WavBufferBytes = 1 << 16;

std::array<std::uint8_t, kPcm16WavHeaderBytes> pcm16_wav_header(std::uint16_t channels, std::uint32_t rate,
                                                                 std::uint32_t data_bytes) {
  std::array<std::uint8_t, kPcm16WavHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // Counts what follows the first 8 bytes: the remaining 36 header bytes plus the data.
  wav_put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  wav_put32(h.data() + 16, 16);
  wav_put16(h.data() + 20, 1);
  wav_put16(h.data() + 22, channels);
  wav_put32(h.data() + 24, rate);
  // Bytes per second, at 2 bytes per sample: 48000 Hz stereo gives 192000, with a frame size of 4
  // in the next field.
  wav_put32(h.data() + 28, rate * channels * 2);
  wav_put16(h.data() + 32, static_cast<std::uint16_t>(channels * 2));
  wav_put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  wav_put32(h.data() + 40, data_bytes);
  return h;
}
}  // namespace

Result<Pcm16WavWriter> Pcm16WavWriter::create(const std::filesystem::path& path, std::uint16_t channels,
                                              std::uint32_t sample_rate) {
  Pcm16WavWriter w;
  w.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (w.fd_ < 0) return std::unexpected(wav_io_error(errno));
  w.channels_ = channels;
  w.sample_rate_ = sample_rate;
  // Holds the place of the 44 header bytes with a data size of 0. Once samples have reached the
  // disk, check_wav_complete refuses the file until finalize has corrected the sizes.
  auto header = pcm16_wav_header(channels, sample_rate, 0);
  QL_TRY(wav_write_all(w.fd_, header.data(), header.size()));
  w.buffer_.reserve(kPcm16WavBufferBytes);
  return w;
}

Pcm16WavWriter::Pcm16WavWriter(Pcm16WavWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), channels_(other.channels_), sample_rate_(other.sample_rate_),
      data_bytes_(other.data_bytes_), buffer_(std::move(other.buffer_)) {}

Pcm16WavWriter& Pcm16WavWriter::operator=(Pcm16WavWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    channels_ = other.channels_;
    sample_rate_ = other.sample_rate_;
    data_bytes_ = other.data_bytes_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

Pcm16WavWriter::~Pcm16WavWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Pcm16WavWriter::write(std::span<const std::int16_t> samples) {
  if (fd_ < 0) return fail("The WAV file is already closed");
  // The header's 32-bit size field must hold the data plus 36. At 48000 Hz stereo that allows
  // about 22369 s, a little over 6 hours.
  const std::uint64_t limit = 0xFFFFFFFFull - 36;
  // Checked for the whole span before anything is buffered, so a refused call adds no samples.
  if (data_bytes_ + samples.size() * 2 > limit) return fail("The decoded audio is too long for a WAV file");
  for (std::int16_t s : samples) {
    // Flushes before a sample that would not fit, which keeps the buffer within the capacity
    // reserved in create.
    if (buffer_.size() + 2 > kPcm16WavBufferBytes) QL_TRY(flush_buffer());
    const auto u = static_cast<std::uint16_t>(s);
    buffer_.push_back(static_cast<std::uint8_t>(u));
    buffer_.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  data_bytes_ += samples.size() * 2;
  return {};
}

Result<void> Pcm16WavWriter::flush_buffer() {
  QL_TRY(wav_write_all(fd_, buffer_.data(), buffer_.size()));
  buffer_.clear();
  return {};
}

// Needed for a valid file, as the destructor only closes the descriptor: samples still in the
// buffer would be lost and the header would keep its zero size.
Result<void> Pcm16WavWriter::finalize() {
  if (fd_ < 0) return fail("The WAV file is already closed");
  QL_TRY(flush_buffer());
  // The limit in write guarantees that the byte count fits into 32 bits.
  auto header = pcm16_wav_header(channels_, sample_rate_, static_cast<std::uint32_t>(data_bytes_));
  // Writes over the first header in place. A short write need not set errno, so EIO is reported
  // when errno is zero.
  if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
    return std::unexpected(wav_io_error(errno ? errno : EIO));
  if (::fsync(fd_) != 0) return std::unexpected(wav_io_error(errno));
  // Given up before the close, so the destructor does not close it a second time even if close
  // reports an error. Later calls to write or finalize are refused.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(wav_io_error(errno));
  return {};
}

}  // namespace ql::audio_encoder
