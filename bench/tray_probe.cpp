// How long a tray icon takes to answer a click: presses the right button on
// the icon through the X test extension, as a user would, and times the
// press to the mapping of the menu it opens, then closes the menu with a
// click away from it. Not a test: it prints figures for bench/install_responsiveness.mjs.
// Usage: bench_tray_probe X Y PID PAUSE_MS   (PID: the program's process id;
// only its own menus count)
// Clicks until its standard input ends, always leaving the menu closed.
// Prints one line per click: the milliseconds to the menu, or "none" when no
// menu came within the wait.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(10);

std::optional<unsigned long> property_of(Display* display, Window window, const char* name,
                                         Atom type, Atom wanted) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 8, False, type,
                         &actual, &format, &count, &left, &data) != Success ||
      data == nullptr)
    return std::nullopt;
  std::optional<unsigned long> found;
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long i = 0; i < count; ++i)
    if (wanted == None || values[i] == wanted) found = values[i];
  XFree(data);
  return found;
}

// A menu window of the program with this process id.
bool is_menu_of(Display* display, Window window, unsigned long pid) {
  const Atom popup = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  const Atom dropdown = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False);
  const bool menu = property_of(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, popup) ||
                    property_of(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, dropdown);
  return menu && property_of(display, window, "_NET_WM_PID", XA_CARDINAL, None) == pid;
}

// The next event of the given type on a menu window, or nothing by the deadline.
std::optional<Window> next_menu_event(Display* display, int type, unsigned long pid,
                                      Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != type) continue;
      const Window window = type == MapNotify ? event.xmap.window : event.xunmap.window;
      if (type == UnmapNotify || is_menu_of(display, window, pid)) return window;
    }
    pollfd wait{ConnectionNumber(display), POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    poll(&wait, 1, static_cast<int>(left > 0 ? left : 0));
  }
  return std::nullopt;
}

// As a hand does it: the release a moment after the press.
void click(Display* display, unsigned int button) {
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(12));
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XFlush(display);
}

bool input_ended() {
  pollfd input{0, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s X Y PID PAUSE_MS\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const auto pid = std::strtoul(argv[3], nullptr, 10);
  const auto pause = std::chrono::milliseconds(std::atoi(argv[4]));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (!input_ended()) {
    const auto pressed = Clock::now();
    click(display, 3);
    const auto menu = next_menu_event(display, MapNotify, pid, pressed + kWait);
    if (!menu) {
      std::printf("none\n");
    } else {
      const std::chrono::duration<double, std::milli> took = Clock::now() - pressed;
      std::printf("%.2f\n", took.count());
      // A click away from the menu closes it; Escape would leave the icon
      // taking the next press for the release it never saw.
      XTestFakeMotionEvent(display, -1, x, DisplayHeight(display, DefaultScreen(display)) - 2,
                           CurrentTime);
      click(display, 1);
      XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
      XFlush(display);
      // Wait until this menu is gone before the next click.
      const auto deadline = Clock::now() + kWait;
      for (auto gone = next_menu_event(display, UnmapNotify, pid, deadline);
           gone && *gone != *menu;)
        gone = next_menu_event(display, UnmapNotify, pid, deadline);
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(pause);
  }
  XCloseDisplay(display);
  return 0;
}
