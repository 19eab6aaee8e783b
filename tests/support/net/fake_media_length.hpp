#pragma once
// How long an uploaded audio file plays, read from its own header the way
// a speech service would: a RIFF/WAVE file by its "fmt " byte rate and its
// "data" chunk, an MP4/M4A file by its movie header ("moov"/"mvhd"). The
// fakes answer with the length of what they were sent, so a client's
// coverage check sees the truth.

#include <optional>
#include <string_view>

namespace ql::test {

// Seconds of audio in `bytes`, or none when it is neither form or its
// header is cut short. A WAV "data" chunk that claims more than the file
// holds counts what is there.
std::optional<double> media_length_seconds(std::string_view bytes);

}  // namespace ql::test
