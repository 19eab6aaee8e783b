/*
 * Turns a page's JSON message into one call on the shell and a JSON answer. Each known operation
 * first asks the access function, then checks its arguments, then acts, so a page without the
 * grant gets the refusal whatever else its message holds. Operations that would end the page or
 * the program do not act here: they hand back a function for the caller to run once the answer has
 * been delivered. Errors from any step return at once through QL_TRY.
 */
#include "platform/page_window.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace ql::platform {
namespace {

nlohmann::json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

nlohmann::json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", position_json(m.position)},
          {"size", {{"width", m.size.width}, {"height", m.size.height}}},
          {"workArea",
           {{"x", m.work_area.x}, {"y", m.work_area.y}, {"width", m.work_area.width}, {"height", m.work_area.height}}},
          {"scaleFactor", m.scale}};
}

// The result points into `message` and lasts no longer than it. A key holding JSON null is
// present, so it gives a non-null pointer.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& message, const char* key) {
  if (!message.is_object()) return nullptr;
  auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

Result<WindowPosition> position_from(const nlohmann::ordered_json& message) {
  const auto* x = member(message, "x");
  const auto* y = member(message, "y");
  if (!x || !y || !x->is_number() || !y->is_number()) return fail("set_position needs the numbers x and y");
  const auto* unit = member(message, "unit");
  if (unit && unit->is_string() && unit->get<std::string>() == "physical") {
    const double px = x->get<double>(), py = y->get<double>();
    constexpr double kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    // Checked before rounding, because lround and the cast to int give no usable result outside
    // their ranges. Inside it, 10.5 becomes 11 and -10.5 becomes -11.
    if (!std::isfinite(px) || !std::isfinite(py) || px > kMax || px < kMin || py > kMax || py < kMin)
      return fail("set_position needs coordinates inside the screen's range");
    return WindowPosition{PhysicalPosition{static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py))}};
  }
  // Only a missing unit means logical; a null or a number under "unit" is refused like an unknown
  // word.
  if (unit && !(unit->is_string() && unit->get<std::string>() == "logical"))
    return fail("set_position's unit is \"logical\" or \"physical\"");
  // Stays in logical pixels, since the window's scale is known to the shell and not here;
  // set_position refuses values that are not finite.
  return WindowPosition{LogicalPosition{x->get<double>(), y->get<double>()}};
}

}  // namespace

Result<PageOperation> page_window_operation(Shell& shell, const std::string& label, std::string_view op,
                                            const nlohmann::ordered_json& message, const PageAccess& access) {
  const auto allowed = [&](std::string_view function) -> Result<void> {
    // An empty access function grants nothing.
    if (!access) return fail(fmt::format("{} not allowed on window \"{}\"", function, label));
    return access(label, function);
  };
  if (op == "show") {
    QL_TRY(allowed("window:show"));
    QL_TRY(shell.show(label));
    return PageOperation{};
  }
  if (op == "hide") {
    QL_TRY(allowed("window:hide"));
    std::string target = label;
    if (const auto* other = member(message, "target")) {
      if (!other->is_string()) return fail("hide's target must be a window label");
      target = other->get<std::string>();
    }
    QL_TRY(shell.hide(target));
    return PageOperation{};
  }
  if (op == "destroy") {
    QL_TRY(allowed("window:destroy"));
    // The later destroy has nobody left to report to and its result is dropped, so a missing
    // window must be reported now. The function copies the label but refers to the shell, which
    // must still exist when it runs.
    if (!shell.has_window(label)) return fail(fmt::format("window {} not found", label));
    return PageOperation{nullptr, [&shell, label] { (void)shell.destroy(label); }};
  }
  if (op == "outer_position") {
    QL_TRY(allowed("window:outer-position"));
    return PageOperation{position_json(QL_TRY(shell.outer_position(label))), {}};
  }
  if (op == "scale_factor") {
    QL_TRY(allowed("window:scale-factor"));
    return PageOperation{QL_TRY(shell.scale_factor(label)), {}};
  }
  if (op == "current_monitor") {
    QL_TRY(allowed("window:current-monitor"));
    auto monitor = QL_TRY(shell.current_monitor(label));
    // A window without a known monitor is a successful answer of null, not an error.
    return PageOperation{monitor ? monitor_json(*monitor) : nlohmann::json(nullptr), {}};
  }
  if (op == "set_position") {
    QL_TRY(allowed("window:set-position"));
    QL_TRY(shell.set_position(label, QL_TRY(position_from(message))));
    return PageOperation{};
  }
  if (op == "exit") {
    QL_TRY(allowed("process:exit"));
    int code = 0;
    if (const auto* c = member(message, "code")) {
      // Without a code the program ends with 0. A value written 1.0 is refused, as JSON parsing
      // makes it a floating-point number.
      if (!c->is_number_integer()) return fail("exit's code must be a whole number");
      code = c->get<int>();
    }
    return PageOperation{nullptr, [&shell, code] { shell.exit(code); }};
  }
  if (op == "restart") {
    QL_TRY(allowed("process:restart"));
    return PageOperation{nullptr, [&shell] { shell.restart(); }};
  }
  return fail(fmt::format("unknown window operation \"{}\"", op));
}

}  // namespace ql::platform
