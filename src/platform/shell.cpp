/*
 * Holds the parts of the shell that need no window system: the text form of replies, the
 * conversions between logical and physical pixels, and pointer readings composed from the shell's
 * own queries. The conversions share two helpers, one that replaces an unusable scale by 1 and one
 * that rounds and clamps to int, so positions and sizes round alike. window_pointer goes through
 * the virtual pointer_scene, so a shell that overrides the latter serves both.
 */
#include "platform/shell.hpp"

#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "json/outside.hpp"

namespace ql::platform {

std::string reply_wire_text(const Reply& reply) {
  if (reply.success) {
    // The core's own JSON text goes through as it is: parsing it into a
    // value tree would sort its members.
    const bool valid = !reply.body.empty() && nlohmann::json::accept(reply.body);
    // A body that is empty or not JSON becomes null, as pasting it in would break the whole reply.
    return R"({"ok":true,"value":)" + (valid ? reply.body : std::string("null")) + "}";
  }
  // The front end shows the error as text.
  auto value = json::parse_outside(reply.body);
  // The body "busy" with its JSON quotes gives the text busy; {"a":1} is not a string and is
  // passed on as its own text; a body that does not parse gives the text null.
  std::string text = value && value->is_string() ? value->get<std::string>() : value ? reply.body : "null";
  return nlohmann::json{{"ok", false}, {"error", std::move(text)}}.dump();
}

namespace {

double shell_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// A finite number of pixels, halves away from zero, held inside int.
int shell_pixels(double value) {
  const double rounded = std::round(value);
  // Clamping comes before the cast, because converting a double outside int's range is undefined.
  // An infinite product ends here too.
  if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rounded);
}

}  // namespace

Result<WindowPointerReading> Shell::window_pointer(const std::string& label) const {
  auto scene = pointer_scene({label});
  // The window's error is returned ahead of the cursor's when both fail.
  const auto& w = QL_TRY(scene.windows.at(0));
  WindowPointerReading r;
  r.scale = w.scale;
  r.window = w.position;
  r.size = w.size;
  r.cursor = QL_TRY(scene.cursor);
  return r;
}

PointerScene Shell::pointer_scene(const std::vector<std::string>& labels) const {
  PointerScene scene;
  scene.cursor = cursor_position();
  for (const auto& label : labels) {
    // The lambda is called on the spot so that QL_TRY leaves only it: a failed query fills this
    // label's entry with the error, and the remaining labels are still read.
    scene.windows.push_back([&]() -> Result<PointerScene::Window> {
      PointerScene::Window w;
      w.scale = QL_TRY(scale_factor(label));
      w.position = QL_TRY(outer_position(label));
      w.size = QL_TRY(outer_size(label));
      w.visible = QL_TRY(is_visible(label));
      return w;
    }());
  }
  return scene;
}

Result<PhysicalPosition> to_physical(const WindowPosition& position, double scale) {
  // Physical positions pass unchanged, whatever the scale. A logical 10.5 at scale 1.5 is 15.75
  // and becomes 16.
  if (const auto* p = std::get_if<PhysicalPosition>(&position)) return *p;
  const auto& l = std::get<LogicalPosition>(position);
  if (!std::isfinite(l.x) || !std::isfinite(l.y)) return fail(fmt::format("invalid window position {}x{}", l.x, l.y));
  const double s = shell_scale(scale);
  return PhysicalPosition{shell_pixels(l.x * s), shell_pixels(l.y * s)};
}

Result<PhysicalSize> to_physical(const WindowSize& size, double scale) {
  double width = 0, height = 0;
  if (const auto* p = std::get_if<PhysicalSize>(&size)) {
    width = p->width;
    height = p->height;
  } else {
    const auto& l = std::get<LogicalSize>(size);
    const double s = shell_scale(scale);
    width = l.width * s;
    height = l.height * s;
  }
  const auto invalid = [&] {
    // Names the size in the caller's own unit, not the converted one.
    const auto [w, h] = std::holds_alternative<PhysicalSize>(size)
                            ? std::pair<double, double>{width, height}
                            : std::pair<double, double>{std::get<LogicalSize>(size).width,
                                                        std::get<LogicalSize>(size).height};
    return fail(fmt::format("invalid window size {}x{}", w, h));
  };
  // Must precede shell_pixels, whose comparisons a NaN would slip past. A product that overflows
  // to infinity is refused here, whereas a position is clamped.
  if (!std::isfinite(width) || !std::isfinite(height)) return invalid();
  const int w = shell_pixels(width), h = shell_pixels(height);
  // Tested after rounding: a logical width of 0.2 at scale 2 is 0.4, rounds to 0 and is refused,
  // while 0.25 gives 0.5 and becomes 1.
  if (w <= 0 || h <= 0) return invalid();
  return PhysicalSize{w, h};
}

LogicalPosition to_logical(PhysicalPosition position, double scale) {
  const double s = shell_scale(scale);
  // Not rounded: 15 at scale 2 gives 7.5.
  return {position.x / s, position.y / s};
}

LogicalSize to_logical(PhysicalSize size, double scale) {
  const double s = shell_scale(scale);
  return {size.width / s, size.height / s};
}

}  // namespace ql::platform
