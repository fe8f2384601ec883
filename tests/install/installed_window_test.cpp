// The installed program as a desktop sees it: started from an installed tree
// (TORVANE_INSTALLED_ROOT, a DESTDIR with the prefix /usr) under a virtual
// display, on a session bus of its own as on a desktop, its window carries
// the desktop entry's class, the icon of the installed theme, and shows the
// page; it writes no folder of its own in the home but those the README
// names; without a display it says how to start it. Looked at through the
// window system and the file system only, from outside the program. Run
// under a virtual display (see CMakeLists).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temporary_directory_test_support.hpp"
#include "tests/e2e/child_exit.hpp"
#include "tests/e2e/session_bus.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kIdentifier[] = "dev.torvane.app";

struct Rgba {
  unsigned red, green, blue, alpha;
};

bool near(const Rgba& seen, const Rgba& wanted, unsigned tolerance = 12) {
  auto close = [&](unsigned a, unsigned b) { return (a > b ? a - b : b - a) <= tolerance; };
  return close(seen.red, wanted.red) && close(seen.green, wanted.green) && close(seen.blue, wanted.blue) &&
         close(seen.alpha, wanted.alpha);
}

// The page icon's colours: the lime square and the dark spade on it.
constexpr Rgba kLime{0xc4, 0xf3, 0x78, 0xff};
constexpr Rgba kSpade{0x15, 0x1a, 0x10, 0xff};
constexpr Rgba kClear{0, 0, 0, 0};

// One image of _NET_WM_ICON: ARGB pixels, row by row.
struct Icon {
  unsigned long width = 0, height = 0;
  std::vector<unsigned long> pixels;
  Rgba at(double x, double y) const {  // in the artwork's 64-unit square
    unsigned long px = static_cast<unsigned long>(x / 64 * width);
    unsigned long py = static_cast<unsigned long>(y / 64 * height);
    unsigned long argb = pixels[py * width + px];
    return {unsigned((argb >> 16) & 0xff), unsigned((argb >> 8) & 0xff), unsigned(argb & 0xff),
            unsigned((argb >> 24) & 0xff)};
  }
};

std::optional<unsigned long> cardinal(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    value = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::vector<Icon> window_icons(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Icon> icons;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, LONG_MAX, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Format 32 arrives as longs, whatever their width.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= count;) {
      Icon icon{values[i], values[i + 1], {}};
      i += 2;
      if (icon.width * icon.height > count - i) break;
      icon.pixels.assign(values + i, values + i + icon.width * icon.height);
      i += icon.width * icon.height;
      icons.push_back(std::move(icon));
    }
  }
  if (data != nullptr) XFree(data);
  return icons;
}

// The mapped top-level window of process `pid`, if it has one yet.
std::optional<Window> window_of(Display* display, pid_t pid) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (cardinal(display, children[i], "_NET_WM_PID") == static_cast<unsigned long>(pid)) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

// How much of the window's content is the lime of the interface's marks, out
// of the pixels looked at; the page's background alone has none.
double lime_share(GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
  const guchar* bytes = gdk_pixbuf_read_pixels(image);
  long lime = 0, seen = 0;
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      const guchar* p = bytes + y * stride + x * channels;
      ++seen;
      if (near({p[0], p[1], p[2], 0xff}, kLime, 20)) ++lime;
    }
  }
  return seen == 0 ? 0 : double(lime) / double(seen);
}

// This environment with the named variables taken out and `extra` added.
std::vector<std::string> environment_with(const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool drop = false;
    for (const std::string& name : dropped) drop = drop || text.starts_with(name + "=");
    if (!drop) env.push_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A desktop session in a scratch home: the XDG folders there (the installed
// tree's share folder searched as /usr/share is), and a session bus of its
// own, whose services (the accessibility bus) write into the same home.
struct Session {
  std::vector<std::string> environment;
  std::unique_ptr<torvane::e2e::SessionBus> bus;
  std::string bus_error;

  Session(const fs::path& tree, const fs::path& home, const std::vector<std::string>& dropped) {
    std::vector<std::string> names = {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                      "DBUS_SESSION_BUS_ADDRESS"};
    names.insert(names.end(), dropped.begin(), dropped.end());
    environment = environment_with(
        names, {"XDG_DATA_DIRS=" + (tree / "usr/share").string() + ":/usr/local/share:/usr/share",
                "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                "XDG_CONFIG_HOME=" + (home / "config").string()});
    // A home has them all; the desktop's services make no parents.
    for (const char* folder : {"data", "cache", "config"}) fs::create_directories(home / folder);
    bus = torvane::e2e::SessionBus::start(environment, bus_error);
    environment.push_back(bus ? bus->variable() : torvane::e2e::kNoSessionBus);
  }
};

GPid spawn(const std::vector<std::string>& argv_strings, std::vector<std::string> env) {
  std::vector<char*> envp;
  for (std::string& text : env) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv_strings;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), envp.data(),
                     GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &pid,
                     nullptr)) {
    return 0;
  }
  return pid;
}

// The entries of the data, cache and config homes under `home`, as the
// README writes them ("~/.cache/NAME").
std::vector<std::string> written_in(const fs::path& home) {
  const std::vector<std::pair<std::string, std::string>> homes = {
      {"data", "~/.local/share/"}, {"cache", "~/.cache/"}, {"config", "~/.config/"}};
  std::vector<std::string> written;
  for (const auto& [folder, shown] : homes) {
    if (!fs::exists(home / folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(home / folder)) {
      written.push_back(shown + entry.path().filename().string());
    }
  }
  std::sort(written.begin(), written.end());
  return written;
}

// A bare GTK window with the desktop's accessibility on, as any program
// has it: what it leaves in its home is the desktop's, not ours.
int bare_window() {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  while (!gtk_widget_get_mapped(window)) g_main_context_iteration(nullptr, TRUE);
  // Whatever the accessibility bridge asked for while the window appeared.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  gtk_widget_destroy(window);
  return 0;
}

class InstalledWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* root = std::getenv("TORVANE_INSTALLED_ROOT");
    if (root == nullptr || !gtk_init_check(nullptr, nullptr)) return;
    display_ = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    folder_.emplace();
    const fs::path tree = root;
    const fs::path home = folder_->root() / "home";
    session_.emplace(tree, home, std::vector<std::string>{});
    pid_ = spawn({(tree / "usr/bin/torvane").string()}, session_->environment);
    if (pid_ == 0) return;
    // A machine busy with other tests may take a while to show the page.
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!window_) window_ = window_of(display_, pid_);
      if (window_) {
        image_ = capture(*window_);
        if (image_ != nullptr && lime_share(image_) > 0.0005) break;
      }
      std::this_thread::sleep_for(250ms);
    }
    if (image_ != nullptr) gdk_pixbuf_save(image_, TORVANE_SCREENSHOT, "png", nullptr, nullptr);

    // The same desktop for a bare window: a home, a bus and a display of its
    // own (the accessibility bus is found through the display first), with
    // the accessibility bridge on (the program's web view has its own).
    const fs::path bare_home = folder_->root() / "bare";
    Session bare(tree, bare_home, {"NO_AT_BRIDGE"});
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const GPid bare_pid = spawn({TORVANE_VIRTUAL_DISPLAY, self.string(), "--bare-window"}, bare.environment);
    if (bare_pid != 0) {
      const std::optional<int> status = torvane::e2e::exit_within(bare_pid, 120s);
      if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) desktop_writes_ = written_in(bare_home);
    }
  }

  static GdkPixbuf* capture(Window window) {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = nullptr;
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), window);
    if (foreign == nullptr) return nullptr;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign),
                                                 gdk_window_get_height(foreign));
    g_object_unref(foreign);
    return shot;
  }

  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
    }
    if (image_ != nullptr) g_object_unref(image_);
    session_.reset();
    folder_.reset();
  }

  void SetUp() override {
    // A check that could not look passes nothing: under the suite both are set.
    if (std::getenv("TORVANE_INSTALLED_ROOT") == nullptr) GTEST_FAIL() << "TORVANE_INSTALLED_ROOT is not set";
    if (display_ == nullptr) {
      GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts one "
                      "with tests/virtual_display.sh)";
    }
    ASSERT_TRUE(session_->bus) << session_->bus_error;
    ASSERT_GT(pid_, 0) << "the installed executable could not be started";
    ASSERT_TRUE(window_) << "the installed executable showed no window";
  }

  static inline std::optional<torvane::support::testing::TemporaryDirectory> folder_;
  static inline std::optional<Session> session_;
  // What the bare window left in its home; none when it failed.
  static inline std::optional<std::vector<std::string>> desktop_writes_;
  static inline Display* display_ = nullptr;
  static inline pid_t pid_ = 0;
  static inline std::optional<Window> window_;
  static inline GdkPixbuf* image_ = nullptr;
};

TEST_F(InstalledWindow, CarriesTheDesktopEntrysClass) {
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(display_, *window_, &hint), 0) << "the window has no WM_CLASS";
  const std::string instance = hint.res_name != nullptr ? hint.res_name : "";
  const std::string klass = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  // StartupWMClass in the desktop entry, and the entry's own name.
  EXPECT_EQ(klass, kIdentifier);
  EXPECT_EQ(instance, kIdentifier);
}

TEST_F(InstalledWindow, ShowsTheInstalledThemeIcon) {
  const std::vector<Icon> icons = window_icons(display_, *window_);
  ASSERT_FALSE(icons.empty()) << "the window has no _NET_WM_ICON: the desktop shows its generic icon";
  // Taken from the theme by name, the icon reaches the window system at
  // several of the installed sizes; the embedded artwork is one image.
  std::vector<unsigned long> sizes;
  for (const Icon& icon : icons) sizes.push_back(icon.width);
  EXPECT_GT(sizes.size(), 1u) << "one image of " << testing::PrintToString(sizes)
                              << " px: the window took the embedded artwork, not the installed icon";
  for (const Icon& icon : icons) {
    if (icon.width < 32) continue;  // too coarse to tell the shapes apart
    SCOPED_TRACE(std::to_string(icon.width) + " px");
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_TRUE(near(icon.at(1, 1), kClear)) << "a rounded corner";
    EXPECT_TRUE(near(icon.at(32, 5), kLime)) << "the square above the spade";
    EXPECT_TRUE(near(icon.at(32, 40), kSpade)) << "the spade";
    EXPECT_TRUE(near(icon.at(50, 55), kLime)) << "the square beside the foot";
  }
}

TEST_F(InstalledWindow, ShowsThePage) {
  ASSERT_NE(image_, nullptr);
  EXPECT_GE(gdk_pixbuf_get_width(image_), 920);
  EXPECT_GE(gdk_pixbuf_get_height(image_), 650);
  EXPECT_GT(lime_share(image_), 0.0005) << "only the background shows; see " << TORVANE_SCREENSHOT;
}

// What the program leaves in a home folder, which removing the package
// cannot touch: one folder in the data home and one in the cache home, both
// named by the README. What the desktop's shared services write there for
// every program (the accessibility bus, dconf) is not the program's own: a
// bare GTK window on a desktop of its own writes it too. Nor are the caches
// the system's libraries share among programs (Mesa's shaders, fontconfig's),
// which only some programs fill.
TEST_F(InstalledWindow, WritesOnlyTheFoldersTheReadmeNames) {
  ASSERT_TRUE(desktop_writes_) << "the bare window did not run";
  std::vector<std::string> shared = {"~/.cache/mesa_shader_cache", "~/.cache/mesa_shader_cache_db",
                                     "~/.cache/fontconfig"};
  shared.insert(shared.end(), desktop_writes_->begin(), desktop_writes_->end());
  for (const std::string& name : *desktop_writes_) {
    EXPECT_EQ(name.find(kIdentifier), std::string::npos) << "the bare window wrote " << name;
  }
  std::ifstream readme_file(TORVANE_README);
  ASSERT_TRUE(readme_file) << TORVANE_README;
  const std::string readme{std::istreambuf_iterator<char>(readme_file), {}};
  std::vector<std::string> written;
  for (const std::string& name : written_in(folder_->root() / "home")) {
    if (std::find(shared.begin(), shared.end(), name) == shared.end()) written.push_back(name);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"~/.cache/dev.torvane.app", "~/.local/share/dev.torvane.app"}))
      << "the desktop's services wrote " << testing::PrintToString(*desktop_writes_);
  for (const std::string& folder : written) EXPECT_NE(readme.find(folder), std::string::npos) << folder;
}

// Without a display the installed program says how to start it under a
// virtual one: by its own name where PATH finds it, else by its path, on a
// screen that holds its window (xvfb-run's own is 640x480).
TEST(InstalledProgram, WithoutADisplayNamesItselfAndAScreenThatFits) {
  const char* root = std::getenv("TORVANE_INSTALLED_ROOT");
  if (root == nullptr) GTEST_FAIL() << "TORVANE_INSTALLED_ROOT is not set";
  const fs::path tree = root;
  const std::string executable = (tree / "usr/bin/torvane").string();
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    std::string search_path, named;
  };
  const std::vector<Case> cases = {{"PATH=" + (tree / "usr/bin").string() + ":" + path, "torvane"},
                                   {"PATH=" + path, executable}};
  for (const Case& c : cases) {
    std::vector<std::string> env = environment_with({"DISPLAY", "WAYLAND_DISPLAY", "PATH"}, {c.search_path});
    std::vector<char*> envp;
    for (std::string& text : env) envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    char* errors = nullptr;
    int status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                             &errors, &status, nullptr));
    const std::string text = errors != nullptr ? errors : "";
    g_free(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << text;
    EXPECT_NE(text.find("virtual display large enough for its window: xvfb-run -a -s \"-screen 0 1600x1000x24\" " +
                        c.named + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("./dev"), std::string::npos) << text;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-window") return bare_window();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
