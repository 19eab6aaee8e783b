#pragma once
// The transcription language a user chooses, as a code whisper.cpp's
// language table knows: the normalisation of a typed or stored text and the
// table lookup itself (the table is whisper.cpp's own, copied here so that
// settings code can check a code without the engine, and so that a text
// holding NUL is judged whole rather than cut at the NUL).

#include <optional>
#include <string>
#include <string_view>

namespace ql::transcription {

// Trimmed of white space; none when that is empty or "auto" in any ASCII
// case (the whole text: "auto-detect" is not "auto"); else the part before
// the first "-" or "_", trimmed again, with ASCII letters lower-cased
// ("en-US" gives "en", " DE " gives "de"). The result may be empty ("-en").
std::optional<std::string> normalize_transcription_language(std::string_view text);

// whisper.cpp's id of a language code ("en" 0 ... "yue" 99), looked up
// among the 100 codes, then among the lower-case English names
// ("english"); -1 when neither holds it.
int whisper_language_id(std::string_view code);

}  // namespace ql::transcription
