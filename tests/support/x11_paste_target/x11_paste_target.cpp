// A program to paste into, for the dictation tests under Xvfb: a window
// titled by its first argument, with its process id in _NET_WM_PID and this
// host in WM_CLIENT_MACHINE. It prints "[ready] <window id>" once the
// window is shown, and on Ctrl+V asks for the CLIPBOARD as UTF8_STRING, as
// an editor does, prints "[pasted] <text>" (on one line, see
// pasted_line.hpp) and shows the text in its window
// (for a screenshot to see). A click takes the keyboard
// focus, as an editor's text field does (on a desktop without a window
// manager nothing else would give it), and prints "[focused]". Runs until
// it is ended.

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "support/x11_paste_target/pasted_line.hpp"

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int screen = DefaultScreen(d);
  // A second argument ("WxH+X+Y") places and sizes the window, as a user's
  // window of another application stands where they left it.
  int x = 60, y = 60;
  unsigned width = 300, height = 200;
  const bool placed = argc > 2 && (XParseGeometry(argv[2], &x, &y, &width, &height) & (XValue | YValue)) != 0;
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, width, height, 0, BlackPixel(d, screen),
                                 WhitePixel(d, screen));
  if (placed) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(d, w, &hints);
  }
  const char* title = argc > 1 ? argv[1] : "QL paste target";
  XStoreName(d, w, "ascii fallback");
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  XChangeProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
  XSelectInput(d, w, KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask | PropertyChangeMask);
  XMapWindow(d, w);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom pasted_property = XInternAtom(d, "QL_PASTED", False);
  std::string shown;
  const auto draw = [&] {
    XClearWindow(d, w);
    if (!shown.empty())
      XDrawString(d, w, DefaultGC(d, screen), 12, 24, shown.data(), static_cast<int>(std::min<std::size_t>(shown.size(), 200)));
    XFlush(d);
  };
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.count == 0) {
      draw();
    } else if (e.type == MapNotify) {
      std::printf("[ready] %lu\n", static_cast<unsigned long>(w));
      std::fflush(stdout);
    } else if (e.type == ButtonPress) {
      XSetInputFocus(d, w, RevertToParent, e.xbutton.time);
      XSync(d, False);
      std::printf("[focused]\n");
      std::fflush(stdout);
    } else if (e.type == KeyPress) {
      const KeySym sym = XLookupKeysym(&e.xkey, 0);
      if (sym == XK_v && (e.xkey.state & ControlMask)) XConvertSelection(d, clipboard, utf8, pasted_property, w, e.xkey.time);
    } else if (e.type == SelectionNotify && e.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, pasted_property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success && data) {
        shown.assign(reinterpret_cast<char*>(data), count);
        std::printf("[pasted] %s\n", ql::test::pasted_line_text(shown).c_str());
        std::fflush(stdout);
        draw();
        XFree(data);
      }
    }
  }
}
