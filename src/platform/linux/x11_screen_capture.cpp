// The X11 backend of the screen capture.

// Before Xlib, whose "None" macro would rename the session kind.
#include "platform/display_session.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <fmt/format.h>

#include "platform/screen_capture.hpp"

namespace ql::platform {
namespace {

// X reports request errors through one process-wide handler. Errors on the
// connections this backend opened are recorded for the request that caused
// them; others go to whichever handler was installed before (a toolkit's).
struct X11ErrorTrap {
  std::mutex mutex;
  std::map<Display*, int> last_error;  // our connections only
  XErrorHandler previous = nullptr;
};

X11ErrorTrap& x11_error_trap() {
  static X11ErrorTrap trap;
  return trap;
}

int x11_record_error(Display* display, XErrorEvent* event) {
  auto& trap = x11_error_trap();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(trap.mutex);
    auto it = trap.last_error.find(display);
    if (it != trap.last_error.end()) {
      it->second = event->error_code;
      return 0;
    }
    previous = trap.previous;
  }
  return previous ? previous(display, event) : 0;
}

// One connection of our own, closed on destruction. Used by one thread at a
// time.
class X11Connection {
 public:
  static Result<std::unique_ptr<X11Connection>> open(const std::string& name) {
    static std::once_flag installed;
    std::call_once(installed, [] {
      auto& trap = x11_error_trap();
      std::lock_guard lock(trap.mutex);
      trap.previous = XSetErrorHandler(&x11_record_error);
    });
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
      const char* env = std::getenv("DISPLAY");
      return fail(fmt::format("Cannot open the X display {}", name.empty() ? (env ? env : "(DISPLAY is not set)") : name));
    }
    {
      auto& trap = x11_error_trap();
      std::lock_guard lock(trap.mutex);
      trap.last_error[display] = 0;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(display));
  }
  ~X11Connection() {
    XCloseDisplay(display_);
    auto& trap = x11_error_trap();
    std::lock_guard lock(trap.mutex);
    trap.last_error.erase(display_);
  }
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // Waits for the server to have handled every request and returns the
  // error code of the last failed one since the previous call (0: none).
  int sync_error() {
    XSync(display_, False);
    auto& trap = x11_error_trap();
    std::lock_guard lock(trap.mutex);
    return std::exchange(trap.last_error[display_], 0);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A property's items (8, 16 or 32 bits each; 32-bit items come as long).
  std::optional<std::vector<unsigned char>> property(Window w, Atom name, Atom type, int& format,
                                                     unsigned long& items) {
    Atom actual_type = None;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    items = 0;
    int rc = XGetWindowProperty(display_, w, name, 0, 1 << 16, False, type, &actual_type, &format, &items, &remaining,
                                &data);
    sync_error();
    if (rc != Success || actual_type == None || !data) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    std::vector<unsigned char> bytes(data, data + items * unit);
    XFree(data);
    return bytes;
  }

  std::optional<std::vector<long>> long_property(Window w, const char* name, Atom type) {
    int format = 0;
    unsigned long items = 0;
    auto bytes = property(w, atom(name), type, format, items);
    if (!bytes || format != 32) return std::nullopt;
    std::vector<long> out(items);
    std::memcpy(out.data(), bytes->data(), items * sizeof(long));
    return out;
  }

 private:
  explicit X11Connection(Display* d) : display_(d) {}
  Display* display_;
};

// The monitor name in an EDID block (descriptor 0xFC), nullopt when absent.
std::optional<std::string> edid_monitor_name(const std::vector<unsigned char>& edid) {
  if (edid.size() < 128) return std::nullopt;
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    const unsigned char* d = edid.data() + at;
    if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0xFC) {
      std::string name(reinterpret_cast<const char*>(d + 5), 13);
      if (auto end = name.find('\n'); end != std::string::npos) name.resize(end);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> executable_name(std::uint32_t pid) {
  char target[4096];
  const auto link = fmt::format("/proc/{}/exe", pid);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  std::string path(target, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0) break;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A shared-memory image (or a plain one when the server has no MIT-SHM).
class X11Image {
 public:
  X11Image() = default;
  X11Image(const X11Image&) = delete;
  X11Image& operator=(const X11Image&) = delete;
  ~X11Image() { release(); }

  Result<void> ensure(Display* display, Visual* visual, int depth, int width, int height, bool use_shm) {
    if (image_ && width_ == width && height_ == height && depth_ == depth) return {};
    release();
    display_ = display;
    width_ = width;
    height_ = height;
    depth_ = depth;
    shm_ = use_shm;
    if (depth != 24 && depth != 32) return fail(fmt::format("Unsupported screen colour depth {}", depth));
    if (!use_shm) return {};  // XGetImage allocates per grab
    image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_) return fail("Could not create a shared screen image");
    info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (info_.shmid < 0) return fail(fmt::format("Could not allocate shared memory: {}", std::strerror(errno)));
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    // Marked for removal at once: it goes away with the last detach, even
    // if this process dies.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
      info_.shmaddr = nullptr;
      return fail("Could not attach shared memory");
    }
    if (!XShmAttach(display, &info_)) return fail("The X server refused the shared memory");
    attached_ = true;
    XSync(display, False);
    return {};
  }

  // Fills the image from `drawable` at (x, y); false on an X error.
  bool grab(X11Connection& conn, Drawable drawable, int x, int y) {
    if (shm_) {
      XShmGetImage(conn.get(), drawable, image_, x, y, AllPlanes);
      return conn.sync_error() == 0;
    }
    if (image_) XDestroyImage(image_);
    image_ = XGetImage(conn.get(), drawable, x, y, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                       AllPlanes, ZPixmap);
    return conn.sync_error() == 0 && image_ != nullptr;
  }

  XImage* image() const { return image_; }

 private:
  void release() {
    if (attached_) {
      XShmDetach(display_, &info_);
      XSync(display_, False);
      attached_ = false;
    }
    if (image_) {
      if (shm_) image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (info_.shmaddr) {
      shmdt(info_.shmaddr);
      info_.shmaddr = nullptr;
    }
  }

  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
  bool shm_ = false;
  int width_ = 0, height_ = 0, depth_ = 0;
};

bool server_has_shm(Display* d) { return XShmQueryExtension(d) == True; }

bool server_has_xfixes(Display* d) {
  int event_base = 0, error_base = 0;
  return XFixesQueryExtension(d, &event_base, &error_base) == True;
}

// The mouse pointer as the viewer of a screen recording expects to see it.
// X copies the screen without the pointer (it is drawn by the server on
// top): the XFixes extension gives its current picture and place, and it is
// drawn into the frame, blending its edges. The frame's top-left corner is
// at (`origin_x`, `origin_y`) on the screen; a pointer outside the frame
// draws nothing.
void draw_pointer(Display* d, std::uint8_t* bgra, int width, int height, std::size_t stride, int origin_x,
                  int origin_y) {
  XFixesCursorImage* cursor = XFixesGetCursorImage(d);
  if (!cursor) return;
  const int left = cursor->x - cursor->xhot - origin_x;
  const int top = cursor->y - cursor->yhot - origin_y;
  for (int row = 0; row < cursor->height; ++row) {
    const int y = top + row;
    if (y < 0 || y >= height) continue;
    for (int col = 0; col < cursor->width; ++col) {
      const int x = left + col;
      if (x < 0 || x >= width) continue;
      // 32-bit ARGB with premultiplied colour, one per long.
      const auto argb = static_cast<std::uint32_t>(cursor->pixels[row * cursor->width + col]);
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      std::uint8_t* px = bgra + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t src = (argb >> (8 * c)) & 0xFF;  // blue, green, red
        px[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, src + px[c] * (255 - alpha) / 255));
      }
    }
  }
  XFree(cursor);
}

class X11DisplayGrabber final : public ScreenGrabber {
 public:
  X11DisplayGrabber(std::unique_ptr<X11Connection> conn, ScreenRect rect)
      : conn_(std::move(conn)),
        rect_(rect),
        shm_(server_has_shm(conn_->get())),
        pointer_(server_has_xfixes(conn_->get())) {}

  Result<std::optional<ScreenFrame>> grab() override {
    Display* d = conn_->get();
    const int screen = DefaultScreen(d);
    QL_TRY(image_.ensure(d, DefaultVisual(d, screen), DefaultDepth(d, screen), rect_.width, rect_.height, shm_));
    if (!image_.grab(*conn_, conn_->root(), rect_.x, rect_.y)) return std::optional<ScreenFrame>();
    XImage* img = image_.image();
    if (pointer_) {
      draw_pointer(d, reinterpret_cast<std::uint8_t*>(img->data), img->width, img->height,
                   static_cast<std::size_t>(img->bytes_per_line), rect_.x, rect_.y);
      conn_->sync_error();
    }
    return ScreenFrame{{reinterpret_cast<const std::uint8_t*>(img->data),
                        static_cast<std::size_t>(img->bytes_per_line) * img->height},
                       static_cast<std::uint32_t>(img->width), static_cast<std::uint32_t>(img->height),
                       static_cast<std::uint32_t>(img->bytes_per_line)};
  }

 private:
  std::unique_ptr<X11Connection> conn_;
  ScreenRect rect_;
  bool shm_;
  bool pointer_;
  X11Image image_;
};

class X11WindowGrabber final : public ScreenGrabber {
 public:
  X11WindowGrabber(std::unique_ptr<X11Connection> conn, Window window)
      : conn_(std::move(conn)),
        window_(window),
        shm_(server_has_shm(conn_->get())),
        pointer_(server_has_xfixes(conn_->get())) {}

  Result<std::optional<ScreenFrame>> grab() override {
    Display* d = conn_->get();
    XWindowAttributes attrs{};
    const Status ok = XGetWindowAttributes(d, window_, &attrs);
    if (conn_->sync_error() != 0 || !ok) return std::optional<ScreenFrame>();  // closed
    const int w = std::max(attrs.width, 1), h = std::max(attrs.height, 1);
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    if (frame_.size() != stride * h) frame_.assign(stride * h, 0);
    if (attrs.map_state == IsViewable) {
      int root_x = 0, root_y = 0;
      Window child = 0;
      XTranslateCoordinates(d, window_, conn_->root(), 0, 0, &root_x, &root_y, &child);
      if (conn_->sync_error() == 0) {
        QL_TRY(copy_visible_part(attrs, w, h, stride, root_x, root_y));
        if (pointer_) {
          draw_pointer(d, frame_.data(), w, h, stride, root_x, root_y);
          conn_->sync_error();
        }
      }
    }
    // A window that is not shown keeps its last picture.
    return ScreenFrame{frame_, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                       static_cast<std::uint32_t>(stride)};
  }

 private:
  // X can only copy the part of a window that lies on the screen: that part
  // is grabbed, the rest stays black.
  Result<void> copy_visible_part(const XWindowAttributes& attrs, int w, int h, std::size_t stride, int root_x,
                                 int root_y) {
    Display* d = conn_->get();
    const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
    const int left = std::max(0, -root_x), top = std::max(0, -root_y);
    const int right = std::min(w, screen_w - root_x), bottom = std::min(h, screen_h - root_y);
    if (right <= left || bottom <= top) return {};
    QL_TRY(image_.ensure(d, attrs.visual, attrs.depth, right - left, bottom - top, shm_));
    if (!image_.grab(*conn_, window_, left, top)) return {};
    XImage* img = image_.image();
    for (int row = 0; row < bottom - top; ++row)
      std::memcpy(frame_.data() + static_cast<std::size_t>(row + top) * stride + static_cast<std::size_t>(left) * 4,
                  img->data + static_cast<std::size_t>(row) * img->bytes_per_line,
                  static_cast<std::size_t>(right - left) * 4);
    return {};
  }

  std::unique_ptr<X11Connection> conn_;
  Window window_;
  bool shm_;
  bool pointer_;
  X11Image image_;
  std::vector<std::uint8_t> frame_;
};

class X11ScreenCapture final : public ScreenCapture {
 public:
  X11ScreenCapture(std::string name, std::unique_ptr<X11Connection> conn)
      : name_(std::move(name)), conn_(std::move(conn)) {}

  bool supported() override {
    std::lock_guard lock(mutex_);
    int event_base = 0, error_base = 0;
    return XRRQueryExtension(conn_->get(), &event_base, &error_base) == True;
  }

  Result<std::vector<ScreenDisplay>> displays() override {
    std::lock_guard lock(mutex_);
    return list_displays();
  }

  Result<std::vector<std::uint64_t>> windows() override {
    std::lock_guard lock(mutex_);
    return top_level_windows();
  }

  std::optional<ScreenWindow> window(std::uint64_t handle) override {
    std::lock_guard lock(mutex_);
    return describe_window(static_cast<Window>(handle));
  }

  Result<std::unique_ptr<ScreenGrabber>> grab_display(std::size_t index) override {
    ScreenRect rect;
    {
      std::lock_guard lock(mutex_);
      auto list = QL_TRY(list_displays());
      if (index >= list.size()) return fail("Failed to find the specified monitor.");
      const auto& d = list[index];
      if (!d.width || !d.height) return fail("Failed to get the monitor's display settings.");
      rect = {d.x, d.y, static_cast<std::int32_t>(*d.width), static_cast<std::int32_t>(*d.height)};
    }
    auto conn = QL_TRY(X11Connection::open(name_));
    return std::unique_ptr<ScreenGrabber>(new X11DisplayGrabber(std::move(conn), rect));
  }

  Result<std::unique_ptr<ScreenGrabber>> grab_window(std::uint64_t handle) override {
    auto conn = QL_TRY(X11Connection::open(name_));
    return std::unique_ptr<ScreenGrabber>(new X11WindowGrabber(std::move(conn), static_cast<Window>(handle)));
  }

 private:
  Result<std::vector<ScreenDisplay>> list_displays() {
    Display* d = conn_->get();
    std::vector<ScreenDisplay> out;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, conn_->root(), True, &count);
    if (conn_->sync_error() != 0 || !monitors) {
      if (monitors) XRRFreeMonitors(monitors);
      // No RandR: the whole screen is one display.
      const int s = DefaultScreen(d);
      ScreenDisplay whole;
      whole.width = static_cast<std::uint32_t>(DisplayWidth(d, s));
      whole.height = static_cast<std::uint32_t>(DisplayHeight(d, s));
      out.push_back(whole);
      return out;
    }
    const Atom edid_atom = conn_->atom(RR_PROPERTY_RANDR_EDID);
    for (int i = 0; i < count; ++i) {
      const auto& m = monitors[i];
      ScreenDisplay display;
      if (char* name = m.name != None ? XGetAtomName(d, m.name) : nullptr) {
        display.device_name = name;
        XFree(name);
      }
      if (m.noutput > 0) {
        int format = 0;
        unsigned long items = 0;
        Atom actual = None;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XRRGetOutputProperty(d, m.outputs[0], edid_atom, 0, 256, False, False, AnyPropertyType, &actual, &format,
                                 &items, &remaining, &data) == Success &&
            data && format == 8) {
          display.friendly_name = edid_monitor_name(std::vector<unsigned char>(data, data + items));
        }
        if (data) XFree(data);
        conn_->sync_error();
      }
      display.x = m.x;
      display.y = m.y;
      if (m.width > 0 && m.height > 0) {
        display.width = static_cast<std::uint32_t>(m.width);
        display.height = static_cast<std::uint32_t>(m.height);
      }
      out.push_back(std::move(display));
    }
    XRRFreeMonitors(monitors);
    return out;
  }

  Result<std::vector<std::uint64_t>> top_level_windows() {
    std::vector<std::uint64_t> out;
    // A window manager names its client windows; without one, the root's
    // mapped children are the top-level windows.
    if (auto clients = conn_->long_property(conn_->root(), "_NET_CLIENT_LIST", XA_WINDOW)) {
      for (long w : *clients) out.push_back(static_cast<std::uint64_t>(static_cast<unsigned long>(w)));
      return out;
    }
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    const Status ok = XQueryTree(conn_->get(), conn_->root(), &root_return, &parent, &children, &n);
    const int err = conn_->sync_error();
    if (!ok || err != 0) {
      if (children) XFree(children);
      return fail(fmt::format("The X server did not list its windows (error {})", err));
    }
    for (unsigned int i = 0; i < n; ++i) out.push_back(children[i]);
    if (children) XFree(children);
    return out;
  }

  std::optional<ScreenWindow> describe_window(Window w) {
    Display* d = conn_->get();
    XWindowAttributes attrs{};
    const Status ok = XGetWindowAttributes(d, w, &attrs);
    if (conn_->sync_error() != 0 || !ok) return std::nullopt;
    ScreenWindow info;
    info.handle = w;
    info.visible = attrs.map_state == IsViewable;
    info.client_area_readable = true;
    if (auto top = top_level_windows())
      info.is_child = std::find(top->begin(), top->end(), static_cast<std::uint64_t>(w)) == top->end();
    info.is_tool_window = attrs.override_redirect || has_tool_type(w);
    if (auto pid = conn_->long_property(w, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty() && (*pid)[0] > 0)
      info.process_id = static_cast<std::uint32_t>((*pid)[0]);
    info.title = window_title(w);
    if (info.process_id) info.process_name = executable_name(*info.process_id);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, conn_->root(), 0, 0, &x, &y, &child);
    if (conn_->sync_error() == 0)
      info.rect = ScreenRect{x, y, attrs.width + 2 * attrs.border_width, attrs.height + 2 * attrs.border_width};
    return info;
  }

  bool has_tool_type(Window w) {
    auto types = conn_->long_property(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (!types || types->empty()) return false;
    static constexpr const char* kToolTypes[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_UTILITY",    "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND"};
    // The first type the window names is the one it prefers.
    const auto first = static_cast<Atom>((*types)[0]);
    for (const char* name : kToolTypes)
      if (conn_->atom(name) == first) return true;
    return false;
  }

  std::optional<std::string> window_title(Window w) {
    int format = 0;
    unsigned long items = 0;
    if (auto utf8 = conn_->property(w, conn_->atom("_NET_WM_NAME"), conn_->atom("UTF8_STRING"), format, items);
        utf8 && format == 8)
      return std::string(utf8->begin(), utf8->end());
    if (auto latin1 = conn_->property(w, XA_WM_NAME, XA_STRING, format, items); latin1 && format == 8)
      return latin1_to_utf8(*latin1);
    return std::nullopt;
  }

  std::string name_;
  std::mutex mutex_;
  std::unique_ptr<X11Connection> conn_;  // guarded by mutex_
};

}  // namespace

Result<std::shared_ptr<ScreenCapture>> make_x11_screen_capture(const std::string& display_name) {
  // Under Wayland the X server this program reaches is a compatibility
  // server: it sees neither the screen nor other programs' windows, and
  // every recording would be black.
  if (display_name.empty() && detect_display_session() == DisplaySession::Wayland)
    return fail("Screen recording is not available in a Wayland session yet: the screen and other programs' "
                "windows cannot be captured there. Log in with an X11 (Xorg) session to record the screen.");
  auto conn = QL_TRY(X11Connection::open(display_name));
  return std::shared_ptr<ScreenCapture>(std::make_shared<X11ScreenCapture>(display_name, std::move(conn)));
}

}  // namespace ql::platform

// Xlib's macros must not leak into the files compiled after this one in a
// unity batch.
#undef None
#undef Status
#undef Bool
#undef True
#undef False
#undef Success
#undef Always
#undef CurrentTime
#undef DestroyAll
