#pragma once
// The displays and application windows a screen recording can capture, as
// the screen-recording window lists them; the ids it produces ("display:N",
// "window:N") are the ones the recorder accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/screen_capture.hpp"
#include "screen_recording/screen_capture_source.hpp"

namespace ql::screen_recording {

// An unsigned decimal number: an optional leading "+", then digits only,
// without overflow.
std::optional<std::uint64_t> parse_source_number(std::string_view text);

// The number a display is listed under: its device name with every
// "\\.\DISPLAY" removed, read as a number; position + 1 when the name is
// unreadable or not a number.
std::uint32_t display_number(const std::optional<std::string>& device_name, std::size_t position);

// Whether `handle` may be recorded: visible, not this process's, its client
// area readable, not a child window and not a tool window.
bool is_capturable_window(platform::ScreenCapture& screen, std::uint64_t handle);

// The list record of one window; nullopt when it is not capturable, its
// trimmed title is empty or its process is unknown or this one.
std::optional<ScreenCaptureSource> window_capture_source(platform::ScreenCapture& screen, std::uint64_t handle);

// Displays first, then windows, each in the system's order. The only error
// is "Failed to list displays: {}"; windows that cannot be listed are
// logged and left out.
Result<std::vector<ScreenCaptureSource>> list_screen_capture_sources(platform::ScreenCapture& screen);

bool screen_recording_supported(platform::ScreenCapture& screen);

}  // namespace ql::screen_recording
