/*
 * Times the first visible drawing of another process's window over an X connection of its own. The
 * constructor subscribes to the root window's child events, and start() hands the connection to a
 * thread that picks the first mapped window carrying the wanted pid. From then on each damage
 * event leads to a picture of that window, until one has a pixel that is not an empty window's
 * colour. The thread alone writes the results, and wait() joins it before reading them, so they
 * need no lock.
 */
#include "first_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <atomic>
#include <thread>

namespace ostrel::bench {

double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FirstFrameWatch::State {
  Display* dpy = nullptr;
  bool damage_ok = false;
  int damage_event = 0;
  long pid = -1;
  std::thread thread;
  std::atomic<bool> stop{false}, done{false};
  Seen seen;

  // Gives -1 when the window has no such property. Xlib hands back format 32 items as longs, even
  // where a long is 64 bits, hence the cast.
  long pid_of(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    long found = -1;
    const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) == Success &&
        data && n == 1 && format == 32)
      found = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return found;
  }

  // Something in the window's picture besides what an empty window shows: the
  // server's black before anything is drawn, and the window's own background,
  // either of which may cover only part of it at first.
  static bool empty_colour(unsigned long px) { return px == 0x000000 || px == 0x07090C; }

  bool shows_something(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
    XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return false;
    bool more = false;
    for (int y = 0; y < a.height && !more; ++y)
      for (int x = 0; x < a.width; ++x)
        if (!empty_colour(XGetPixel(img, x, y) & 0xFFFFFF)) {
          more = true;
          break;
        }
    XDestroyImage(img);
    return more;
  }

  // A picture can succeed before any damage event arrived; its time then stands for both, so the
  // first damage is never left unset beside a picture.
  void mark_picture(double at) {
    if (seen.first_damage_at < 0) seen.first_damage_at = at;
    seen.first_picture_at = at;
    done = true;
  }

  void run() {
    Window ours = 0;
    Damage damage = 0;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    // A window that refuses a property read or a picture (gone, not mapped yet) is no error here.
    auto old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    while (!stop && !done) {
      // Events may already sit in Xlib's own queue, where poll() on the socket would not see them.
      // The 50 ms limit lets a stop request be noticed.
      if (!XPending(dpy)) {
        ::poll(&fd, 1, 50);
        continue;
      }
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (!ours && ev.type == MapNotify && pid_of(ev.xmap.window) == pid) {
        ours = ev.xmap.window;
        damage = XDamageCreate(dpy, ours, XDamageReportNonEmpty);
        XSync(dpy, False);
        // Whatever was drawn before the damage object existed raises no event, so look once now.
        if (shows_something(ours)) mark_picture(monotonic_ms());
      } else if (ours && ev.type == damage_event + XDamageNotify) {
        // Taken before the picture, whose copying would otherwise count as drawing time.
        const double at = monotonic_ms();
        if (seen.first_damage_at < 0) seen.first_damage_at = at;
        // NonEmpty reports only when damage goes from empty to non-empty: without this emptying no
        // further event would come.
        XDamageSubtract(dpy, damage, None, None);
        if (shows_something(ours)) mark_picture(at);
      }
    }
    if (damage) XDamageDestroy(dpy, damage);
    // Brings in late errors while the ignoring handler is still set.
    XSync(dpy, False);
    XSetErrorHandler(old);
  }
};

FirstFrameWatch::FirstFrameWatch() : s_(std::make_unique<State>()) {
  s_->dpy = XOpenDisplay(nullptr);
  if (!s_->dpy) return;
  int error_base = 0;
  s_->damage_ok = XDamageQueryExtension(s_->dpy, &s_->damage_event, &error_base) != 0;
  XSelectInput(s_->dpy, DefaultRootWindow(s_->dpy), SubstructureNotifyMask);
  // The server has the subscription before the constructor returns.
  XSync(s_->dpy, False);
}

FirstFrameWatch::~FirstFrameWatch() {
  s_->stop = true;
  // The thread uses the connection, so it must end before the close.
  if (s_->thread.joinable()) s_->thread.join();
  if (s_->dpy) XCloseDisplay(s_->dpy);
}

bool FirstFrameWatch::usable() const { return s_->dpy && s_->damage_ok; }

void FirstFrameWatch::start(int pid) {
  if (!usable()) return;
  s_->pid = pid;
  s_->thread = std::thread([this] { s_->run(); });
}

FirstFrameWatch::Seen FirstFrameWatch::wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!s_->done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s_->stop = true;
  if (s_->thread.joinable()) s_->thread.join();
  return s_->seen;
}

}  // namespace ostrel::bench
