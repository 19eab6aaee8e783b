#pragma once
// The display or window chosen for screen recording (the optional
// "screenSource" argument of start_recording). "kind" is any text here; the
// capture side judges it.

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"

namespace ql::screen_recording {

// The array form needs id, kind and name; the rest may end it.
struct ScreenCaptureSource {
  std::string id;
  std::string kind;
  std::string name;
  std::optional<std::string> app_name;
  std::optional<std::string> preview_data_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenCaptureSource&) const = default;
};
inline auto json_declaration(std::type_identity<ScreenCaptureSource>) {
  using namespace ql::json::decl;
  using S = ScreenCaptureSource;
  return record<S>("ScreenCaptureSource", field("id", &S::id), field("kind", &S::kind), field("name", &S::name),
                   field("appName", &S::app_name, defaulted), field("previewDataUrl", &S::preview_data_url, defaulted),
                   field("width", &S::width, defaulted), field("height", &S::height, defaulted));
}

}  // namespace ql::screen_recording

QL_JSON_EXTERN_RECORD(ql::screen_recording::ScreenCaptureSource);
