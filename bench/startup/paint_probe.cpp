// Starts a GUI program and measures, from the outside and the same way for any program, the time
// from exec to its window's first paint of page content and the memory of its process tree.
//
//   morvex-paint-probe <settle-ms> <program> [args...]
//
// Prints one JSON line: {"paint_ms": ..., "peak_rss_kb": ..., "pss_kb": ..., "processes": ...}.
// "First paint of page content" is the first X Damage report after which one of the program's
// windows holds more than a few colours: an empty window or view is one flat colour. Memory is read
// after the program has run settle-ms past that paint: the sum over the process and all its
// descendants of their peak resident set (VmHWM) and of their proportional set (Pss) at that
// moment.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kContentColours = 50;
constexpr std::chrono::seconds kPaintLimit{60};

int fail(const char* message) {
  std::fprintf(stderr, "morvex-paint-probe: %s\n", message);
  return 1;
}

std::size_t distinct_colours(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      attributes.width < 2 || attributes.height < 2) {
    return 0;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < attributes.height && colours.size() <= kContentColours; y += 2) {
    for (int x = 0; x < attributes.width; x += 2)
      colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size();
}

std::optional<long> window_pid(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

// Damage objects for the program's own top-level windows, found anywhere under a window that
// was just mapped (the window manager puts them inside its frames). Only their contents count:
// a frame's title bar is not the page.
void watch_program_windows(Display* display, Window window, pid_t program,
                           std::set<Window>& watched) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  // Input-only windows (GTK makes some) have no contents to damage.
  if (attributes.c_class == InputOutput && window_pid(display, window) == program &&
      watched.insert(window).second) {
    XDamageCreate(display, window, XDamageReportNonEmpty);
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i)
      watch_program_windows(display, children[i], program, watched);
    if (children != nullptr) XFree(children);
  }
}

std::vector<pid_t> process_tree(pid_t top) {
  std::vector<pid_t> tree{top};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == tree[i]) tree.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return tree;
}

long status_field(pid_t pid, const std::string& file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

}  // namespace

// Windows come and go while we look at them; a request about one that has gone is no fault.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: morvex-paint-probe <settle-ms> <program> [args...]");
  const std::chrono::milliseconds settle(std::atol(argv[1]));

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot open the display");
  XSetErrorHandler(ignore_x_error);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    return fail("the display has no DAMAGE extension");
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto started = Clock::now();
  const pid_t child = fork();
  if (child < 0) return fail("fork failed");
  if (child == 0) {
    setpgid(0, 0);
    execv(argv[2], argv + 2);
    _exit(127);
  }

  std::set<Window> watched;
  std::optional<Clock::time_point> painted;
  while (!painted) {
    if (Clock::now() - started > kPaintLimit) {
      kill(-child, SIGKILL);
      return fail("no page content was painted in time");
    }
    if (!XPending(display)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) {
      watch_program_windows(display, event.xmap.window, child, watched);
    } else if (event.type == damage_event + XDamageNotify) {
      const auto& damage = *reinterpret_cast<XDamageNotifyEvent*>(&event);
      XDamageSubtract(display, damage.damage, None, None);
      if (distinct_colours(display, damage.drawable) > kContentColours) painted = Clock::now();
    }
  }

  std::this_thread::sleep_for(settle);
  long peak_rss = 0, pss = 0;
  const auto tree = process_tree(child);
  for (const pid_t pid : tree) {
    peak_rss += status_field(pid, "status", "VmHWM:");
    pss += status_field(pid, "smaps_rollup", "Pss:");
  }
  kill(-child, SIGKILL);
  for (const pid_t pid : tree)
    kill(pid, SIGKILL);
  waitpid(child, nullptr, 0);

  const auto paint_ms = std::chrono::duration<double, std::milli>(*painted - started).count();
  std::printf("{\"paint_ms\": %.1f, \"peak_rss_kb\": %ld, \"pss_kb\": %ld, \"processes\": %zu}\n",
              paint_ms, peak_rss, pss, tree.size());
  XCloseDisplay(display);
  return 0;
}
