#pragma once
// What a page may ask its host to do to windows and to the program, apart
// from dragging its own window (which needs the pointer press that only
// the desktop host sees): show its window, hide one, destroy its own, read
// its outer position, its scale factor and its monitor, move it, and end or
// restart the program. Each operation is refused unless the access table
// grants its shell function ("window:show", "process:exit", ...) to the
// page's window label. The desktop host and the loopback test bridge both
// carry a page's {op, ...} message here.

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "platform/shell.hpp"

namespace ql::platform {

// Whether `label`'s page may call the shell function `function`.
using PageAccess = std::function<Result<void>(std::string_view label, std::string_view function)>;

// An operation's answer for the page, and what must happen only once the
// page has it: ending the page's own window or the program while the page
// still waits for the answer would leave its call unsettled.
struct PageOperation {
  nlohmann::json value;
  std::function<void()> after_reply;
};

// The operations, by "op":
//   "show"                      shows the page's window (one that waits for
//                               its page's word, WindowSpec::
//                               shown_when_page_drawn: says it drew, which
//                               the shell takes before this)
//   "hide" [target]             hides the page's window, or the one labelled
//                               `target`
//   "destroy"                   destroys the page's window (after the reply)
//   "outer_position"            {x, y}, physical pixels
//   "scale_factor"              a number
//   "current_monitor"           null or {name, position {x, y}, size {width,
//                               height}, workArea {x, y, width, height},
//                               scaleFactor}, physical pixels
//   "set_position" x y [unit]   moves the page's window; unit "physical"
//                               or (by default) logical pixels
//   "exit" [code]               ends the program (after the reply)
//   "restart"                   starts the program again (after the reply)
// Fails with the access table's refusal, the shell's error, or a text that
// names what is wrong with the message.
Result<PageOperation> page_window_operation(Shell& shell, const std::string& label, std::string_view op,
                                            const nlohmann::ordered_json& message, const PageAccess& access);

}  // namespace ql::platform
