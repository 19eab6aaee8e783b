#pragma once
// What the windowed-program benchmarks share about the program's windows on
// their private X display: the mapped top-level windows the program made,
// bottom to top, waiting for one, and pressing the pointer's button on
// them as a hand does. Include it after every other header:
// Xlib's macros (None, Status, Bool...) would otherwise reach them.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace ql::bench {

struct Win {
  Window id = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// The program's mapped windows, bottom to top.
inline std::vector<Win> program_windows(Display* d) {
  std::vector<Win> out;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    XClassHint hint{};
    if (!XGetClassHint(d, children[i], &hint)) continue;
    const bool ours = hint.res_name && std::string(hint.res_name) == "com.quillory.recorder";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (ours) out.push_back(Win{children[i], a.x, a.y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)});
  }
  if (children) XFree(children);
  return out;
}

// The first of the program's windows that `wanted` takes, looked for every
// 250 ms until `timeout` has passed; at least once, so a zero timeout asks
// whether it is there now.
template <typename Wanted>
std::optional<Win> wait_for(Display* d, Wanted wanted, std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  for (auto give_up = std::chrono::steady_clock::now() + timeout;;) {
    for (const auto& w : program_windows(d))
      if (wanted(w)) return w;
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(250ms);
  }
}

// The vertical bar's window: narrow and at least 320 tall.
inline bool is_bar(const Win& w) { return w.width < 200 && w.height >= 320; }

// Moves the pointer to the screen's (x, y), lets the page see it come, and
// presses and lets go the left button there, `held` apart.
inline void press_at(Display* d, int x, int y, std::chrono::milliseconds held = std::chrono::milliseconds(50),
                     std::chrono::milliseconds arrive = std::chrono::milliseconds(100)) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  std::this_thread::sleep_for(arrive);
  XTestFakeButtonEvent(d, 1, True, 0);
  XSync(d, False);
  std::this_thread::sleep_for(held);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
}

}  // namespace ql::bench
