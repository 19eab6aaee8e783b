/*
 * Maps a sample format to its display name and to its width in bytes, each by a switch over the
 * enumerators with a fallback after it.
 */
#include "platform/audio_host.hpp"

namespace ql::platform {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "?";
}

std::size_t sample_format_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  // Such a value counts as one byte, so dividing a byte count by the result stays defined.
  return 1;
}

}  // namespace ql::platform
