/*
 * Builds WAV files piece by piece and completes the headers of unfinished ones. Samples gather in
 * buffer_, write_buffer puts them at file_pos_, and write_header rewrites the start of the file
 * from data_bytes_; both write at explicit offsets, so neither disturbs the other's place. Between
 * calls that succeed, file_pos_ plus buffered_ equals the header size plus data_bytes_, so the
 * header is true of the file only once the buffer is empty. create starts this state from nothing,
 * while complete_header recovers it from a file on disk and hands it to finalize.
 */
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

// Also the value that fills the 32-bit size fields of an RF64 file, whose true sizes stand in the
// ds64 chunk.
constexpr std::uint32_t kWavMax32 = 0xFFFFFFFFu;
// Three 64-bit sizes and a 32-bit table count: 8 + 8 + 8 + 4. The JUNK chunk has the same body
// size, so turning one into the other moves no later byte.
constexpr std::uint32_t kWavDs64Body = 28;
// Where the "fmt " chunk starts, and the bodies of its two forms.
constexpr std::uint64_t kWavFmtAt = 48;
constexpr std::uint32_t kWavPlainFmtBody = 16;
// The 16 plain bytes, 2 for the extension's size and 22 of extension: valid bits 2, channel mask
// 4, sub-format 16.
constexpr std::uint32_t kWavExtensibleFmtBody = 40;
constexpr std::uint16_t kWavFormatPcm = 1;
constexpr std::uint16_t kWavFormatFloat = 3;
constexpr std::uint16_t kWavFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT after its first two bytes (the format
// code 3).
constexpr std::uint8_t kWavFloatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// The speakers of a mono or stereo file; others name none.
std::uint32_t wav_channel_mask(std::uint16_t channels) {
  if (channels == 1) return 0x4;  // front centre
  if (channels == 2) return 0x3;  // front left and right
  return 0;
}

// Reads errno, so it must be called before anything else can change it.
std::string wav_errno_text(const std::filesystem::path& path, const char* what) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// The wav_put functions store the lowest byte first whatever the host's byte order, and move p
// past what they wrote. write_header relies on that to know the header's length.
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
// A write may take only part of the bytes, so the loop goes on from where it stopped. On false,
// some of the bytes may already be in the file, and errno tells why.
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

}  // namespace

// Goes by the sample format, whereas the writer's own header_bytes goes by layout. They differ for
// a float file with the plain chunk: 116 here, 80 there.
std::uint64_t wav_header_bytes(WavSampleFormat format) {
  return format == WavSampleFormat::Float32 ? kWavFloatHeaderBytes : kWavHeaderBytes;
}

std::uint32_t wav_sample_bytes(WavSampleFormat format) {
  switch (format) {
    case WavSampleFormat::Pcm8: return 1;
    case WavSampleFormat::Pcm16: return 2;
    case WavSampleFormat::Pcm24: return 3;
    case WavSampleFormat::Pcm32:
    case WavSampleFormat::Float32: return 4;
  }
  return 2;
}

namespace {

std::uint16_t wav_get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t wav_get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool wav_tag_is(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Reaching the end of the file before n bytes counts as failure. errno says nothing in that case,
// so the callers report an incomplete header instead.
bool wav_pread_all(int fd, std::uint8_t* data, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    ssize_t r = ::pread(fd, data, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

}  // namespace

// Checks the layout before anything is written, then sets up a writer as if it had just flushed
// the samples on disk, and lets finalize write the sizes. The descriptor belongs to w, so each
// early return closes it.
Result<WavCompletion> WavWriter::complete_header(const std::filesystem::path& path) {
  WavWriter w;
  w.path_ = path;
  w.fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (w.fd_ < 0) return fail(wav_errno_text(path, "cannot open"));
  // Sized for the longer header, though only the 80 bytes that both layouts have are read at
  // first. A short integer file may hold no more than that.
  std::uint8_t h[kWavFloatHeaderBytes];
  if (!wav_pread_all(w.fd_, h, kWavHeaderBytes, 0))
    return fail(fmt::format("{} has no complete WAV header", path.string()));
  const auto refuse = [&] { return fail(fmt::format("{} is not a WAV file of this program", path.string())); };
  const bool start = (wav_tag_is(h, "RIFF") || wav_tag_is(h, "RF64")) && wav_tag_is(h + 8, "WAVE") &&
                     (wav_tag_is(h + 12, "JUNK") || wav_tag_is(h + 12, "ds64")) &&
                     wav_get_u32(h + 16) == kWavDs64Body && wav_tag_is(h + kWavFmtAt, "fmt ");
  if (!start) return refuse();
  // The body of the fmt chunk starts at 48 + 8 = 56. The plain body of 16 ends at 72, where "data"
  // must follow; the extensible one of 40 ends at 96, with "fact" there and "data" at 96 + 12 =
  // 108.
  const std::uint8_t* fmt = h + kWavFmtAt + 8;
  const std::uint16_t format_tag = wav_get_u16(fmt);
  const std::uint16_t bits = wav_get_u16(fmt + 14);
  const std::uint32_t fmt_body = wav_get_u32(h + kWavFmtAt + 4);
  if (fmt_body == kWavPlainFmtBody && wav_tag_is(h + 72, "data") &&
      ((format_tag == kWavFormatPcm && bits == 16) || (format_tag == kWavFormatFloat && bits == 32))) {
    w.layout_ = Layout::Plain;
  } else if (fmt_body == kWavExtensibleFmtBody && format_tag == kWavFormatExtensible && bits == 32) {
    // The sub-format begins at 56 + 24 = 80, just past the first read, so the remaining 36 bytes
    // are fetched before it is compared.
    if (!wav_pread_all(w.fd_, h + kWavHeaderBytes, kWavFloatHeaderBytes - kWavHeaderBytes, kWavHeaderBytes))
      return fail(fmt::format("{} has no complete WAV header", path.string()));
    if (wav_get_u16(fmt + 24) != kWavFormatFloat || std::memcmp(fmt + 26, kWavFloatGuidTail, 14) != 0 ||
        !wav_tag_is(h + 96, "fact") || !wav_tag_is(h + 108, "data"))
      return refuse();
    w.layout_ = Layout::Extensible;
  } else {
    return refuse();
  }
  // Zero channels would make block_align zero, and it is a divisor below and in write_header.
  if (wav_get_u16(fmt + 2) == 0) return refuse();
  const bool is_float = w.layout_ == Layout::Extensible || format_tag == kWavFormatFloat;
  w.spec_ = {wav_get_u32(fmt + 4), wav_get_u16(fmt + 2), is_float ? WavSampleFormat::Float32 : WavSampleFormat::Pcm16};
  w.bytes_per_sample_ = bits / 8;
  const std::uint64_t header = w.header_bytes();
  struct stat st {};
  if (::fstat(w.fd_, &st) != 0) return fail(wav_errno_text(path, "cannot stat"));
  const std::uint64_t block_align = static_cast<std::uint64_t>(w.bytes_per_sample_) * w.spec_.channels;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t held = size > header ? size - header : 0;
  // Rounds down to whole frames. A stereo 16-bit file of 1003 bytes holds 923 after the header;
  // with 4 bytes a frame, 920 count, which is 230 frames. The 3 odd bytes stay in the file after
  // the announced data, because write_header only ever lengthens a file.
  w.data_bytes_ = held / block_align * block_align;
  w.file_pos_ = header + w.data_bytes_;
  // A file that is already RF64 stays so, whatever its size.
  w.rf64_ = wav_tag_is(h, "RF64");
  QL_TRY(w.finalize());
  return WavCompletion{w.spec_, w.data_bytes_ / block_align};
}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, WavSpec spec) {
  WavWriter w;
  w.path_ = path;
  w.spec_ = spec;
  w.bytes_per_sample_ = wav_sample_bytes(spec.format);
  // Must be set before header_bytes is asked below, which decides where the first sample goes. New
  // float files get the extensible layout; the plain one with float samples comes only from
  // complete_header.
  w.layout_ = spec.format == WavSampleFormat::Float32 ? Layout::Extensible : Layout::Plain;
  w.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (w.fd_ < 0) return fail(wav_errno_text(path, "cannot create"));
  w.buffer_.resize(kWavWriteBufferBytes);
  w.file_pos_ = w.header_bytes();
  if (auto r = w.write_header(); !r) return std::unexpected(r.error());
  return w;
}

Result<void> WavWriter::refuse_kind() const {
  return fail(fmt::format("{} holds {} samples", path_.string(),
                          spec_.format == WavSampleFormat::Float32 ? "float" : "integer"));
}

Result<void> WavWriter::write_i16_widened(std::int16_t sample) {
  std::uint8_t bytes[4];
  switch (spec_.format) {
    case WavSampleFormat::Pcm8:
      if (sample < -128 || sample > 127)
        return fail(fmt::format("the sample {} does not fit the 8 bits of {}", sample, path_.string()));
      // Moves the range up by half: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
      bytes[0] = static_cast<std::uint8_t>(sample + 128);  // 8-bit WAV samples are unsigned
      return put(bytes, 1);
    case WavSampleFormat::Pcm24:
    case WavSampleFormat::Pcm32: {
      // Going through the signed 32-bit type extends the sign. For -2 the bytes are FE FF FF FF,
      // lowest first; a 24-bit file takes the first three, which still read as -2. The value is
      // not scaled up to the greater depth.
      const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(sample));
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
      return put(bytes, bytes_per_sample_);
    }
    case WavSampleFormat::Pcm16: return put(&sample, sizeof sample);
    case WavSampleFormat::Float32: break;
  }
  return refuse_kind();
}

WavWriter::WavWriter(WavWriter&& other) noexcept { *this = std::move(other); }

// Closes the target's own file first, and samples still in its buffer are lost. The self check
// keeps an object from closing the file it is about to keep. The source is left with no
// descriptor, so its destructor closes nothing and write_buffer refuses.
WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this == &other) return *this;
  close_fd();
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  spec_ = other.spec_;
  layout_ = other.layout_;
  bytes_per_sample_ = other.bytes_per_sample_;
  buffer_ = std::move(other.buffer_);
  buffered_ = std::exchange(other.buffered_, 0);
  file_pos_ = other.file_pos_;
  data_bytes_ = other.data_bytes_;
  rf64_ = other.rf64_;
  finalized_ = other.finalized_;
  write_fault_ = std::move(other.write_fault_);
  return *this;
}

WavWriter::~WavWriter() { close_fd(); }

void WavWriter::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The position and the count change only after success, so after a failed write the same bytes can
// be tried again at the same offset. Silence here means zero bytes: quiet 8-bit audio is stored as
// 128 and is written out normally.
Result<void> WavWriter::write_buffer() {
  if (fd_ < 0) return fail(fmt::format("write to a closed WAV file {}", path_.string()));
  if (buffered_ == 0) return {};
  // A buffer of digital silence becomes a hole: the bytes read as zeros.
  // (All bytes equal the first, and the first is zero.)
  const bool silent = buffer_[0] == 0 && std::memcmp(buffer_.data(), buffer_.data() + 1, buffered_ - 1) == 0;
  if (!silent && write_fault_ && write_fault_->load() != 0) {
    errno = write_fault_->load();
    return fail(wav_errno_text(path_, "cannot write"));
  }
  if (!silent && !wav_pwrite_all(fd_, buffer_.data(), buffered_, file_pos_))
    return fail(wav_errno_text(path_, "cannot write"));
  file_pos_ += buffered_;
  buffered_ = 0;
  return {};
}

// Expects an empty buffer, because data_bytes_ also counts samples that are still waiting. With
// the 80-byte header the RIFF size is 72 + data, so 4294967223 data bytes still fit and one more
// makes the file RF64.
Result<void> WavWriter::write_header() {
  const std::uint64_t header_size = header_bytes();
  // RIFF size = file length - 8 = header after the first 8 bytes + data.
  const std::uint64_t riff_size = header_size - 8 + data_bytes_;
  // Once RF64, always RF64: the header never shrinks back.
  if (riff_size > kWavMax32) rf64_ = true;
  const std::uint32_t bits = bytes_per_sample_ * 8;
  const std::uint32_t block_align = bytes_per_sample_ * spec_.channels;
  const std::uint64_t frames = data_bytes_ / block_align;

  std::uint8_t header[kWavFloatHeaderBytes];
  std::uint8_t* p = header;
  wav_put_tag(p, rf64_ ? "RF64" : "RIFF");
  wav_put_u32(p, rf64_ ? kWavMax32 : static_cast<std::uint32_t>(riff_size));
  wav_put_tag(p, "WAVE");
  wav_put_tag(p, rf64_ ? "ds64" : "JUNK");
  wav_put_u32(p, kWavDs64Body);
  if (rf64_) {
    wav_put_u64(p, riff_size);
    wav_put_u64(p, data_bytes_);
    wav_put_u64(p, frames);
    wav_put_u32(p, 0);  // no table entries
  } else {
    // Zeros the reserved body, so no stray stack bytes reach the file.
    std::memset(p, 0, kWavDs64Body);
    p += kWavDs64Body;
  }
  const bool extensible = layout_ == Layout::Extensible;
  wav_put_tag(p, "fmt ");
  wav_put_u32(p, extensible ? kWavExtensibleFmtBody : kWavPlainFmtBody);
  wav_put_u16(p, extensible                                      ? kWavFormatExtensible
                 : spec_.format == WavSampleFormat::Float32 ? kWavFormatFloat
                                                            : kWavFormatPcm);
  wav_put_u16(p, spec_.channels);
  wav_put_u32(p, spec_.sample_rate);
  // Bytes per second: 48000 Hz in 16-bit stereo gives 48000 * 4 = 192000.
  wav_put_u32(p, spec_.sample_rate * block_align);
  wav_put_u16(p, static_cast<std::uint16_t>(block_align));
  wav_put_u16(p, static_cast<std::uint16_t>(bits));
  if (extensible) {
    wav_put_u16(p, 22);  // the extension's size
    wav_put_u16(p, static_cast<std::uint16_t>(bits));  // valid bits
    wav_put_u32(p, wav_channel_mask(spec_.channels));
    wav_put_u16(p, kWavFormatFloat);
    std::memcpy(p, kWavFloatGuidTail, sizeof kWavFloatGuidTail);
    p += sizeof kWavFloatGuidTail;
    // Every format but plain PCM says its length in frames here (the ds64
    // chunk holds it once it no longer fits).
    wav_put_tag(p, "fact");
    wav_put_u32(p, 4);
    wav_put_u32(p, rf64_ || frames > kWavMax32 ? kWavMax32 : static_cast<std::uint32_t>(frames));
  }
  wav_put_tag(p, "data");
  wav_put_u32(p, rf64_ ? kWavMax32 : static_cast<std::uint32_t>(data_bytes_));

  if (!wav_pwrite_all(fd_, header, static_cast<std::size_t>(p - header), 0)) return fail(wav_errno_text(path_, "cannot write the header of"));
  // A file that ends in a skipped run of silence gets its full length.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(wav_errno_text(path_, "cannot stat"));
  // write_buffer moves file_pos_ past silence without touching the file, so the file can be
  // shorter than the header says. Extending it makes the missing end read as zeros; a longer file
  // is not cut.
  if (static_cast<std::uint64_t>(st.st_size) < file_pos_ && ::ftruncate(fd_, static_cast<off_t>(file_pos_)) != 0)
    return fail(wav_errno_text(path_, "cannot extend"));
  return {};
}

// The buffer goes first: if it cannot be written, the old header stays and still describes only
// what is in the file.
Result<void> WavWriter::flush() {
  if (auto r = write_buffer(); !r) return r;
  return write_header();
}

// Syncing after the header has been rewritten asks for samples and sizes to reach the disk
// together. If the flush or the sync fails, the file stays open and finalize can be called again.
Result<void> WavWriter::finalize() {
  if (finalized_) return {};
  if (auto r = flush(); !r) return r;
  if (::fsync(fd_) != 0) return fail(wav_errno_text(path_, "cannot sync"));
  if (::close(fd_) != 0) {
    // The descriptor is given up even when closing fails, so that the destructor does not close a
    // number that may by then belong to another file.
    fd_ = -1;
    return fail(wav_errno_text(path_, "cannot close"));
  }
  fd_ = -1;
  finalized_ = true;
  return {};
}

Result<void> WavWriter::skip_zero_bytes_for_test(std::uint64_t bytes) {
  // Waiting samples go out first so that the hole lands after them. Both counters then move by the
  // same amount, and the next write_header gives the file its length.
  if (auto r = write_buffer(); !r) return r;
  file_pos_ += bytes;
  data_bytes_ += bytes;
  return {};
}

}  // namespace ql::audio
