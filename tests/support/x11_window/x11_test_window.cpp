// A client window for the screen recording tests: a 320x240 window titled
// by its first argument, with its process id in _NET_WM_PID, repainted in
// a changing colour 30 times a second until the program is ended.

#include <unistd.h>

#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 40, 40, 320, 240, 0, BlackPixel(d, screen),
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
    XFillRectangle(d, w, gc, 0, 0, 320, 240);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
}
