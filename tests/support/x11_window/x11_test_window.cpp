// A client window for the screen recording tests: a window titled by its
// first argument (320x240, or the width and height given as the second and
// third), with its process id in _NET_WM_PID, repainted 30 times a second
// with a changing background and a few moving blocks until it is ended.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int screen = DefaultScreen(d);
  const int width = argc > 3 ? std::atoi(argv[2]) : 320;
  const int height = argc > 3 ? std::atoi(argv[3]) : 240;
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 40, 40, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen),
                                 WhitePixel(d, screen));
  const char* title = argc > 1 ? argv[1] : "QL test window";
  XStoreName(d, w, title);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::char_traits<char>::length(title)));
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  GC gc = XCreateGC(d, w, 0, nullptr);
  for (unsigned long frame = 0;; ++frame) {
    XSetForeground(d, gc, (frame * 0x050301) & 0xFFFFFF);
    XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (unsigned long b = 0; b < 24; ++b) {
      XSetForeground(d, gc, (b * 0x3A5F17 + frame * 0x010203) & 0xFFFFFF);
      const int x = static_cast<int>((b * 97 + frame * (b + 3)) % static_cast<unsigned long>(width));
      const int y = static_cast<int>((b * 61 + frame * (b % 5 + 1)) % static_cast<unsigned long>(height));
      XFillRectangle(d, w, gc, x, y, 120, 40);
    }
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
}
