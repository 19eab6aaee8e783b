#pragma once
// What a window's web view asks of the program's own URL schemes ("app"
// for the embedded front end, "asset" for recording media) and what the
// program answers. The desktop host turns these into its web view's
// scheme responses; the handlers themselves know nothing of GTK.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql::platform {

struct SchemeRequest {
  std::string method = "GET";
  // Percent-decoded path, "/index.html" or "/home/me/rec/audio.m4a".
  std::string path;
  std::optional<std::string> range;  // the "Range" header
  std::optional<std::string> origin;  // the "Origin" header
};

// A part of a file on disk, sent without loading the whole file.
struct FileSlice {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // Keeps open, while the answer lives, the file a path such as
  // "/proc/self/fd/N" reaches: the file the handler checked, which no
  // rename or link since can swap for another.
  std::shared_ptr<const void> held_open;
};

struct SchemeResponse {
  int status = 404;
  std::string media_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;               // when `file` is not set
  std::optional<FileSlice> file;  // the body, read from disk
};

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

}  // namespace ql::platform
