// The real window under a virtual display: the embedded page loads and runs
// through its views and dialogs without a policy violation, the
// bridge answers commands and delivers events (to its top frame only), the
// policy refuses the network and names no endpoint we do not serve, the
// window keeps its minimum size, the dialogs answer, the keycaps name Ctrl,
// and the program ends cleanly on a signal; a second start brings the first
// window to the front over the session bus, or is refused without one. Run
// under a virtual display (see CMakeLists).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/main_window_linux.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "tests/e2e/page_script.hpp"
#include "tests/e2e/child_exit.hpp"
#include "tests/e2e/session_bus.hpp"

// The process environment, copied when building the environments for the bus and for spawned
// programs.
extern char** environ;

namespace torvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A workspace of two projects, as the snapshot command writes it.
std::string project_json(const std::string& id, const std::string& name) {
  // The id also ends the path. Both id and name are pasted in as they are, so they must contain no
  // quote or backslash.
  return R"({"id":")" + id + R"(","name":")" + name + R"(","path":"/code/)" + id +
         R"(","description":"","technologies":["Node"],"packageManager":"npm",)"
         R"("git":{"branch":"main","commit":"","message":"","remote":"","changes":0,"ahead":0,"behind":0},)"
         R"("commands":[],"suggestions":[],"favorite":false,"group":"","color":"blue","envFiles":[]})";
}
// Two projects and no runs, so the status bar reads "2 projects", which kWorkspaceShown waits for.
const std::string kSnapshot =
    R"({"projects":[)" + project_json("a", "Atlas") + "," + project_json("b", "Birch") +
    R"(],"runs":[],"harborwick":{"installed":false,"berthwatchEnabled":false,"ready":false,)"
    R"("binaryPath":null,"detail":"Harborwick is not installed."}})";

// Answers a few commands the way the application's dispatcher will: some on
// the main thread, some on the pool.
class TestHost final : public app::CommandHost {
 public:
  // Names are matched exactly, so "Snapshot" is unhandled. The bridge answers unhandled names with
  // "Command <name> not found".
  app::Route route(std::string_view command) const override {
    if (command == "snapshot" || command == "history_retention" || command == "fails") return app::Route::kMainThread;
    if (command == "refresh_projects" || command == "echo" || command == "throws") return app::Route::kWorker;
    return app::Route::kUnhandled;
  }
  // Only echo reaches the end of the method, so worker_threads records the threads that ran echo
  // and nothing else. The args come back as the reply, untouched.
  Result<std::string> invoke(std::string_view command, std::string_view args) override {
    if (command == "snapshot" && snapshot_fails) return fail("Project not registered");
    if (command == "snapshot" || command == "refresh_projects") return kSnapshot;
    if (command == "history_retention") return std::string("500");
    if (command == "fails") return fail("Project not registered");
    // The bridge turns the exception into a rejection carrying its text, "boom".
    if (command == "throws") throw std::runtime_error("boom");
    std::lock_guard lock(mutex);
    worker_threads.push_back(std::this_thread::get_id());
    return std::string(args);
  }

  // Echo calls run on pool threads at the same time, so the list is only touched under this lock.
  std::mutex mutex;
  std::vector<std::thread::id> worker_threads;  // guarded by mutex
  // Atomic because the test sets it while invoke may read it.
  std::atomic<bool> snapshot_fails = false;
};

using e2e::page;
using e2e::page_until;

// The page has taken the snapshot and shows the workspace.
constexpr char kWorkspaceShown[] =
    "document.querySelector('.statusbar')?.textContent.includes('2 projects') && "
    "!document.querySelector('.loading-state')";
using e2e::pump_for;
using e2e::pump_until;

// Gives the same answer a click on the dialog's button would.
void answer_dialog(GtkFileChooser* chooser, GtkResponseType response) {
  gtk_dialog_response(GTK_DIALOG(chooser), response);
}

// Saves what the web view shows, for people to look at; not part of any check.
void save_screenshot(WebKitWebView* view) {
  // The callback sets done even when no surface comes back, so the wait below always ends. The PNG
  // is simply not written in that case.
  bool done = false;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface != nullptr) {
          cairo_surface_write_to_png(surface, TORVANE_SCREENSHOT);
          cairo_surface_destroy(surface);
        }
        *static_cast<bool*>(data) = true;
      },
      &done);
  pump_until([&] { return done; });
}

// Every security-policy violation of each document, from its start, in
// window.policyViolations.
void collect_policy_violations(WebKitWebView* view) {
  // Injected at document start in the top frame, so the list exists before the page's own scripts
  // run. Each entry joins directive, blocked URI, source file and line with spaces.
  WebKitUserScript* script = webkit_user_script_new(
      "window.policyViolations = [];"
      "document.addEventListener('securitypolicyviolation', e => window.policyViolations.push("
      "  [e.effectiveDirective, e.blockedURI, e.sourceFile, e.lineNumber].join(' ')));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Scripts of the content manager apply to every later load, reloads included. The manager keeps
  // its own reference, so this one can be dropped next.
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// One window serves the whole suite, and tests share its state. Tests that reload the page, resize
// the window or change the host put things back before they end.
class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The XDG folders point into the temporary directory before the window opens, so the
    // application's data, cache and configuration stay there.
    folder_.emplace();
    root_ = folder_->root();
    fs::create_directories(root_ / "project");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The application's name is held on a bus of the test's own, never on
    // a desktop's where a Torvane may be open.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    std::string bus_error;
    bus_ = e2e::SessionBus::start(env, bus_error);
    // The variable is overwritten either way, so a desktop bus address inherited from the
    // environment is never used.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_ ? bus_->address().c_str() : "disabled:", 1);
    // Without a display, window_ stays null and SetUp fails every test with a message saying so.
    if (!gtk_init_check(nullptr, nullptr)) return;
    host_ = std::make_shared<TestHost>();
    window_ = MainWindow::open(host_, [] {});
    // Added after the window opened, so the first document may have started without it. The policy
    // test reloads before it relies on the collector.
    collect_policy_violations(window_->view());
    // A machine busy with other tests may take a while to show the first page.
    loaded_ = page_until(window_->view(), kWorkspaceShown, 60s);
    // Kept only to explain a failed load in SetUp's message.
    if (!loaded_) shown_ = page(window_->view(), "return document.body.innerText;");
  }
  // The window goes before the host it calls and before the folder it writes to. The bus goes
  // last, so the window leaves it while it still runs.
  static void TearDownTestSuite() {
    window_.reset();
    host_.reset();
    folder_.reset();
    bus_.reset();
  }
  // Fails each test separately, so a missing display or a failed load is reported on every test
  // rather than on the first one alone.
  void SetUp() override {
    if (!window_) {
      GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts "
                      "one with tests/virtual_display.sh)";
    }
    ASSERT_TRUE(loaded_) << "the interface did not load; it shows: " << shown_;
  }
  WebKitWebView* view() { return window_->view(); }
  std::string js(const std::string& body) { return page(view(), body); }

  // An optional, so the folder is made in SetUpTestSuite rather than during static initialisation.
  static inline std::optional<support::testing::TemporaryDirectory> folder_;
  static inline fs::path root_;
  static inline std::unique_ptr<e2e::SessionBus> bus_;
  static inline std::shared_ptr<TestHost> host_;
  static inline std::unique_ptr<MainWindow> window_;
  static inline bool loaded_ = false;
  static inline std::string shown_;
};

TEST_F(WindowTest, PageLoadsFromTheEmbeddedAssets) {
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "app://localhost/index.html");
  EXPECT_EQ(js("return document.title;"), "Torvane — Local command center.");
  EXPECT_EQ(js("return String(document.querySelector('#root') !== null);"), "true");
  // Every script comes from the hashed bundle under assets/. rfind at position 0 is a prefix test
  // on the first src.
  EXPECT_EQ(js("return [...document.scripts].map(s => s.src).join(' ');").rfind("app://localhost/assets/index-", 0), 0u);
  // join() of one stylesheet's result is "true". Two sheets would give "true,true" and fail, so
  // exactly one stylesheet is expected, and it must match.
  EXPECT_EQ(js("return [...document.styleSheets].map(s => /^app:\\/\\/localhost\\/assets\\/index-.*\\.css$/.test(s.href)).join();"), "true");
  EXPECT_EQ(js("return getComputedStyle(document.documentElement).backgroundColor;"), "rgb(16, 18, 20)");
  // PATH is replaced by a quoted URL before each run. The promise settles on load or on error, so
  // the script always returns.
  const std::string load_image = R"(return await new Promise(done => {
      const image = new Image();
      image.onload = () => done('loaded');
      image.onerror = () => done('failed');
      image.src = PATH;
    });)";
  auto with_path = [&](const std::string& path) {
    std::string body = load_image;
    // 4 is the length of "PATH".
    body.replace(body.find("PATH"), 4, "'" + path + "'");
    return body;
  };
  EXPECT_EQ(js(with_path("/favicon.svg")), "loaded");
  // A path the embedded assets do not hold fails to load.
  EXPECT_EQ(js(with_path("/nosuch.svg")), "failed");
  // The same scheme on another host is not served.
  EXPECT_EQ(js(with_path("app://elsewhere/favicon.svg")), "failed");
}

// The window is Linux's: the shortcuts' keycaps name Ctrl, the key that
// works there, in the sidebar and in the Projects view.
TEST_F(WindowTest, KeycapsNameCtrl) {
  EXPECT_EQ(js("return document.querySelector('.sidebar-search kbd').textContent;"), "Ctrl K");
  // The script returns 'clicked' only if it ran to the end, which shows the Projects button was
  // found.
  ASSERT_EQ(js("const b = [...document.querySelectorAll('.sidebar .nav-item')].find(e => e.title === 'Projects');"
               "b.click(); return 'clicked';"),
            "clicked");
  ASSERT_TRUE(page_until(view(), "document.querySelector('.floor-footer kbd')", 60s));
  EXPECT_EQ(js("return document.querySelector('.floor-footer kbd').textContent;"), "Ctrl K");
  // No Mac command-key symbol anywhere on the page.
  EXPECT_EQ(js("return String(document.body.innerText.includes('⌘'));"), "false") << js("return document.body.innerText;");
}

// The finished interface, loaded afresh and taken through every view, the
// project page and the dialogs, never trips the policy.
TEST_F(WindowTest, InterfaceRunsWithoutAnyPolicyViolation) {
  // The old document stays until the new one replaces it: it is marked so
  // that nothing below looks at it.
  ASSERT_EQ(js("window.replaced = true; return 'marked';"), "marked");
  // A reload runs the collector injected above from the very start of the new document.
  webkit_web_view_reload(view());
  // Checking !window.replaced keeps the old document, which still shows the workspace, from
  // satisfying the wait.
  ASSERT_TRUE(page_until(view(), std::string("!window.replaced && ") + kWorkspaceShown, 60s))
      << js("return document.body.innerText;");
  ASSERT_EQ(js("return String(Array.isArray(window.policyViolations));"), "true")
      << "the collector runs before the page's own scripts";
  // Waits for an element of the selector whose text includes the given words, then clicks it.
  // e?.click() keeps a vanished element from throwing.
  auto click = [&](const std::string& selector, const std::string& text) {
    const std::string find = "[...document.querySelectorAll('" + selector + "')].find(e => e.textContent.includes('" +
                             text + "'))";
    EXPECT_TRUE(page_until(view(), find, 60s)) << selector << " " << text;
    js("const e = " + find + "; e?.click(); return '';");
  };
  const std::string dialog_closed = "!document.querySelector('[role=dialog]')";
  // Each sidebar view must show a heading that starts with its own name.
  for (const char* name : {"Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings", "The Wendle"}) {
    click(".sidebar .nav-item", name);
    EXPECT_TRUE(page_until(view(), std::string("document.querySelector('.page-heading h1')?.textContent.startsWith('") +
                                       name + "')", 60s))
        << name;
  }
  // Opens the Atlas project page. The Wendle view is visited again after it for its Add project
  // button.
  click(".project-card .project-name", "Atlas");
  EXPECT_TRUE(page_until(view(), "document.querySelector('.detail-header')", 60s));
  click(".sidebar .nav-item", "The Wendle");
  click(".page-heading-actions button", "Add project");
  EXPECT_TRUE(page_until(view(), "document.querySelector('[role=dialog]')", 60s));
  // Escape is dispatched on the document, which is where the dialogs listen for it.
  const std::string escape = "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return '';";
  js(escape);
  EXPECT_TRUE(page_until(view(), dialog_closed, 60s));
  click(".sidebar .sidebar-search", "Quick command");
  EXPECT_TRUE(page_until(view(), "document.querySelector('[role=dialog]')", 60s));
  js(escape);
  EXPECT_TRUE(page_until(view(), dialog_closed, 60s));
  // Fonts and every asset the views asked for have arrived.
  js("await document.fonts.ready; await new Promise(done => requestAnimationFrame(() => "
     "requestAnimationFrame(done))); return '';");
  // Every violation recorded since the reload, rendered as JSON. An empty list means none at all.
  EXPECT_EQ(js("return JSON.stringify(window.policyViolations);"), "[]");
}

TEST_F(WindowTest, BridgeObjectIsFrozenAndOffersOnlyWhatThePageUses) {
  EXPECT_EQ(js("return typeof window.__TORVANE__;"), "object");
  // Exactly three top-level members, and dialog has only open.
  EXPECT_EQ(js("return Object.keys(window.__TORVANE__).join() + '/' + Object.keys(window.__TORVANE__.dialog).join();"),
            "invoke,listen,dialog/open");
  EXPECT_EQ(js("return String(Object.isFrozen(window.__TORVANE__) && Object.isFrozen(window.__TORVANE__.dialog));"), "true");
  // The assignment is ignored, or throws and is caught, and the bridge object remains. The
  // property itself cannot be replaced.
  EXPECT_EQ(js("try { window.__TORVANE__ = null; } catch (e) {} return typeof window.__TORVANE__;"), "object");
}

TEST_F(WindowTest, InvokeAnswersWithTheReplyOrTheErrorText) {
  // COMMAND is replaced by the call's JavaScript arguments. A resolved value is reported as JSON.
  // A rejection is reported with its type, which shows that errors arrive as plain strings, not
  // Error objects.
  const std::string outcome = "return await window.__TORVANE__.invoke(COMMAND).then("
                              "value => 'value:' + JSON.stringify(value), error => typeof error + ':' + error);";
  auto call = [&](const std::string& command) {
    std::string body = outcome;
    // 7 is the length of "COMMAND".
    body.replace(body.find("COMMAND"), 7, command);
    return js(body);
  };
  EXPECT_EQ(call("'snapshot'"), "value:" + kSnapshot);
  EXPECT_EQ(call("'nosuch'"), "string:Command nosuch not found");
  EXPECT_EQ(call("'Snapshot'"), "string:Command Snapshot not found");
  EXPECT_EQ(call("'fails'"), "string:Project not registered");
  EXPECT_EQ(call("'throws'"), "string:boom");
  // The args make a round trip through JSON: the escaped quote, the backslash and the newline
  // survive, accented letters stay as they are, and 5.0 comes back as 5.
  EXPECT_EQ(call(R"('echo', {path: 'dé"j\\à\n', n: 5.0, list: [null, true]})"),
            R"(value:{"path":"dé\"j\\à\n","n":5,"list":[null,true]})");

  // Worker commands run off the main thread, concurrently, each answered once.
  EXPECT_EQ(js(R"(const replies = await Promise.all([...Array(24).keys()].map(
                   i => window.__TORVANE__.invoke('echo', {i})));
                 return replies.map(r => r.i).join();)"),
            "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23");
  // The 24 echo calls above overlap, and Promise.all keeps their order, so "0,…,23" shows each
  // call got its own reply exactly once. The lock matches the rule on worker_threads.
  std::lock_guard lock(host_->mutex);
  ASSERT_FALSE(host_->worker_threads.empty());
  // Every thread that ran an echo differs from this test's thread, the one running the main loop.
  for (std::thread::id id : host_->worker_threads) EXPECT_NE(id, std::this_thread::get_id());
}

// The page's own bundle, through its bridge client, shows a command's error
// as the text the native side sent, with no "Error: " in front.
TEST_F(WindowTest, PageShowsACommandErrorAsItsExactText) {
  const std::string toast = "document.querySelector('.toast.error')?.textContent";
  // The page's first snapshot after the reload fails, and the page puts up its error toast.
  host_->snapshot_fails = true;
  webkit_web_view_reload(view());
  ASSERT_TRUE(page_until(view(), toast + " === 'Project not registered'", 60s)) << js("return String(" + toast + ");");

  // Restored and reloaded, because later tests expect the shared window to show the workspace.
  host_->snapshot_fails = false;
  webkit_web_view_reload(view());
  ASSERT_TRUE(page_until(view(), kWorkspaceShown, 60s));
}

// The events carry payloads that are no runs, so they go by a name the page's
// own run-update subscription does not hear.
TEST_F(WindowTest, EmittedEventsReachListenersUntilTheyUnlisten) {
  // listen resolves to an unlisten function. The 'probe' listener is a marker: events arrive in
  // the order they were emitted, so once a probe is seen, every test-update emitted before it has
  // arrived too.
  ASSERT_EQ(js(R"(window.got = []; window.probes = [];
                  window.stopUpdates = await window.__TORVANE__.listen('test-update',
                      e => got.push(e.event + ' ' + JSON.stringify(e.payload)));
                  await window.__TORVANE__.listen('probe', e => probes.push(e.payload));
                  return typeof window.stopUpdates;)"),
            "function");
  AppHandle app = window_->handle();
  // Emitted from another thread, as the handle allows. The page picks the events up while
  // page_until runs the main loop.
  std::thread([app] {
    app.emit("test-update", R"({"id":"r1","output":"a\"b"})");
    app.emit("probe", "1");
  }).join();
  ASSERT_TRUE(page_until(view(), "probes.length === 1"));
  EXPECT_EQ(js("return got.join('|');"), R"(test-update {"id":"r1","output":"a\"b"})");

  // A large payload arrives whole.
  const std::string big = "\"" + std::string(1 << 20, 'x') + "\"";
  // The payload is 1 << 20 x's plus two quotes, 1,048,578 characters. With "test-update " (12
  // characters) in front, got[1] must be 1,048,590 characters long.
  std::thread([app, big] { app.emit("test-update", big); app.emit("probe", "2"); }).join();
  ASSERT_TRUE(page_until(view(), "probes.length === 2"));
  EXPECT_EQ(js("return String(got.length) + ' ' + String(got[1].length);"),
            "2 " + std::to_string(std::string("test-update ").size() + big.size()));

  // A second call to the unlisten function does nothing and does not throw.
  ASSERT_EQ(js("stopUpdates(); stopUpdates(); return 'stopped';"), "stopped");
  std::thread([app] {
    app.emit("test-update", R"({"id":"r2"})");
    app.emit("probe", "3");
  }).join();
  ASSERT_TRUE(page_until(view(), "probes.length === 3"));
  // Still 2: r2 was emitted after unlisten and never reached the listener, while probe 3 shows it
  // would have arrived by now.
  EXPECT_EQ(js("return String(got.length);"), "2");
}

TEST_F(WindowTest, PolicyRefusesNetworkOrigins) {
  const std::string policy(kContentSecurityPolicy);
  // The refused fetch raises a connect-src report whose originalPolicy equals
  // kContentSecurityPolicy, so this is the policy the page runs under.
  EXPECT_EQ(js(R"(const violation = new Promise(done => document.addEventListener('securitypolicyviolation',
                      e => done([e.effectiveDirective, e.blockedURI, e.originalPolicy].join('|')), {once: true}));
                  const fetched = await fetch('http://example.com/data').then(() => 'allowed', () => 'refused');
                  return fetched + '|' + await violation;)"),
            "refused|connect-src|http://example.com/data|" + policy);
  EXPECT_EQ(js(R"(const violation = new Promise(done => document.addEventListener('securitypolicyviolation',
                      e => done(e.effectiveDirective), {once: true}));
                  const script = document.createElement('script');
                  const loaded = new Promise(done => { script.onload = () => done('loaded'); script.onerror = () => done('refused'); });
                  script.src = 'https://example.com/x.js';
                  document.head.append(script);
                  return await loaded + '|' + await violation;)"),
            "refused|script-src-elem");
  // The collector the violation-free test relies on sees both.
  EXPECT_EQ(js("return window.policyViolations.slice(-2).map(v => v.split(' ')[0]).join();"),
            "connect-src,script-src-elem");
}

// A TCP listener on port 80 of a loopback address, where every *.localhost
// host resolves; it never accepts, so a connection waits in its queue.
class LoopbackListener {
 public:
  // Non-blocking, so reached() can look at the queue without waiting. Any failure leaves fd_ at -1
  // and listening() false.
  LoopbackListener(int family, const char* address) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      in->sin_port = htons(80);
      ::inet_pton(AF_INET, address, &in->sin_addr);
      size = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(80);
      ::inet_pton(AF_INET6, address, &in6->sin6_addr);
      size = sizeof *in6;
    }
    // A refused bind (port 80 without privilege, or already taken) or a failed listen gives up the
    // socket.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool listening() const { return fd_ >= 0; }
  // Whether any connection arrived.
  bool reached() const {
    // With nothing queued, the non-blocking accept fails at once and the answer is false. One
    // queued connection is enough for true.
    const int got = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (got < 0) return false;
    ::close(got);
    return true;
  }

 private:
  int fd_ = -1;
};

// The policy names neither endpoint of a shell we do not have: a page script
// reaches neither the ipc nor the asset host (nor their schemes), and forms,
// base addresses and plug-in objects are refused too.
TEST_F(WindowTest, PolicyNamesNoEndpointWeDoNotServe) {
  // The exact policy, so adding any source to a directive fails here.
  EXPECT_EQ(std::string(kContentSecurityPolicy),
            "default-src 'self'; connect-src 'none'; img-src 'self' data:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "form-action 'none'; base-uri 'none'; object-src 'none'");
  // Bound before the page script, so any connection it made would wait in one of their queues.
  const LoopbackListener v4(AF_INET, "127.0.0.1");
  const LoopbackListener v6(AF_INET6, "::1");
  EXPECT_EQ(js(R"(const seen = [];
                  const note = e => seen.push(e.effectiveDirective);
                  document.addEventListener('securitypolicyviolation', note);
                  const outcome = p => p.then(() => 'reached', () => 'refused');
                  const image = src => new Promise(done => {
                    const i = new Image();
                    i.onload = () => done('reached');
                    i.onerror = () => done('refused');
                    i.src = src;
                  });
                  const results = [
                    await outcome(fetch('http://ipc.localhost/snapshot', {method: 'POST', body: '{}'})),
                    await outcome(fetch('ipc://localhost/snapshot', {method: 'POST', body: '{}'})),
                    await image('http://asset.localhost/favicon.svg'),
                    await image('asset://localhost/favicon.svg'),
                  ];
                  // The reports come as events after the refusals; the
                  // bound only catches one that never comes.
                  for (const end = Date.now() + 30000; seen.length < 4 && Date.now() < end;) {
                    await new Promise(done => setTimeout(done, 20));
                  }
                  document.removeEventListener('securitypolicyviolation', note);
                  return results.join() + '|' + seen.sort().join();)"),
            "refused,refused,refused,refused|connect-src,connect-src,img-src,img-src");
  // Port 80 needs root and may be taken; where it could be had, nothing
  // came to it.
  if (v4.listening()) {
    // accept finds nothing queued on port 80.
    EXPECT_FALSE(v4.reached()) << "a page script reached 127.0.0.1:80";
  }
  if (v6.listening()) {
    EXPECT_FALSE(v6.reached()) << "a page script reached [::1]:80";
  }
  if (!v4.listening() && !v6.listening()) std::printf("note: port 80 could not be had; only the policy was checked\n");

  // A base element must not change the document's base URL, an object must not load, and a form
  // submitted into an iframe must be stopped. The wait needs three different directives. The
  // elements are removed afterwards because later tests share this page.
  EXPECT_EQ(js(R"(const seen = [];
                  const note = e => seen.push(e.effectiveDirective);
                  document.addEventListener('securitypolicyviolation', note);
                  const base = document.createElement('base');
                  base.href = 'https://example.com/';
                  document.head.append(base);
                  const baseTaken = document.baseURI.startsWith('https://example.com');
                  const object = document.createElement('object');
                  object.data = '/favicon.svg';
                  document.body.append(object);
                  const sink = document.createElement('iframe');
                  sink.name = 'form-sink';
                  document.body.append(sink);
                  const form = document.createElement('form');
                  form.action = '/index.html';
                  form.target = 'form-sink';
                  document.body.append(form);
                  form.submit();
                  for (const end = Date.now() + 30000; new Set(seen).size < 3 && Date.now() < end;) {
                    await new Promise(done => setTimeout(done, 20));
                  }
                  for (const element of [base, object, sink, form]) element.remove();
                  document.removeEventListener('securitypolicyviolation', note);
                  return String(baseTaken) + '|' + [...new Set(seen)].sort().join();)"),
            "false|base-uri,form-action,object-src");
}

// The handler is reachable from any frame; only the top frame's runtime,
// which knows the window's token, is answered.
TEST_F(WindowTest, MessagesFromAChildFrameAreRefused) {
  // The handler's reply to any message it will not answer.
  const std::string refused = "0refused: the message is not from the interface's top frame";
  // The child frame has the message handler but no bridge object, since the bridge is injected
  // into the top frame only. Messages without a token, with an empty token, and to the top frame's
  // handler from plain page script are all refused, while the bridge's own invoke is answered.
  EXPECT_EQ(js(R"(const frame = document.createElement('iframe');
                  document.body.append(frame);
                  const child = frame.contentWindow;
                  const handler = child.webkit && child.webkit.messageHandlers && child.webkit.messageHandlers.torvane;
                  const answers = [typeof child.__TORVANE__, String(Boolean(handler))];
                  const snapshot = {kind: 'invoke', command: 'snapshot', args: '{}'};
                  if (handler) answers.push(await handler.postMessage(snapshot));
                  answers.push(await handler.postMessage({...snapshot, token: ''}));
                  frame.remove();
                  // The top frame's handler itself, by a page script that
                  // does not know the token.
                  answers.push(await window.webkit.messageHandlers.torvane.postMessage(snapshot));
                  answers.push(await window.__TORVANE__.invoke('snapshot').then(() => 'answered', e => 'error ' + e));
                  return answers.join('|');)"),
            "undefined|true|" + refused + "|" + refused + "|" + refused + "|answered");
}

TEST_F(WindowTest, NavigationOffOriginAndNewWindowsAreRefused) {
  // The window count is taken first, so one extra window opened by the page would show up.
  guint windows_before = g_list_length(gtk_window_list_toplevels());
  // window.open returns null, so no window was created.
  EXPECT_EQ(js("return String(window.open('app://localhost/index.html'));"), "null");
  js("location.href = 'https://example.com/'; return '';");
  // Gives a navigation to the outside address time to start. The URI and the bridge must then be
  // unchanged.
  pump_for(300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "app://localhost/index.html");
  EXPECT_EQ(js("return typeof window.__TORVANE__;"), "object");
  GList* windows = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(windows), windows_before);
  g_list_free(windows);
}

TEST_F(WindowTest, WindowHasItsSizeAndCannotBeMadeSmallerThanTheMinimum) {
  GtkWindow* window = window_->window();
  EXPECT_STREQ(gtk_window_get_title(window), "Torvane — Local command center.");
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  ASSERT_NE(native, nullptr);
  // The window opens at 1440 × 940.
  EXPECT_EQ(gdk_window_get_width(native), 1440);
  EXPECT_EQ(gdk_window_get_height(native), 940);

  save_screenshot(view());

  // Asks for 400 × 300, below the minimum. Both the native window and GTK's own size must stay at
  // least 920 × 650.
  gtk_window_resize(window, 400, 300);
  pump_for(400ms);
  EXPECT_GE(gdk_window_get_width(native), 920);
  EXPECT_GE(gdk_window_get_height(native), 650);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_GE(width, 920);
  EXPECT_GE(height, 650);
  // Back to the opening size for the later tests that share the window.
  gtk_window_resize(window, 1440, 940);
  pump_for(200ms);
}

// Run from the build folder the theme has no Torvane icon, so the window
// carries the page icon's artwork itself (the installed case is checked on
// the installed program, tests/install).
TEST_F(WindowTest, WindowCarriesThePageIconsArtworkWhenNoIconIsInstalled) {
  GtkWindow* window = window_->window();
  // With an icon of the application's identifier in the theme, the window names that icon and
  // carries no artwork, so the rest does not apply.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), std::string(kIdentifier).c_str())) {
    EXPECT_STREQ(gtk_window_get_icon_name(window), std::string(kIdentifier).c_str());
    GTEST_SKIP() << "a Torvane icon is installed on this machine; the window uses it by name";
  }
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr) << "the window would show the desktop's generic icon";
  // The artwork must be square and at least 128 pixels across.
  const int size = gdk_pixbuf_get_width(icon);
  EXPECT_EQ(size, gdk_pixbuf_get_height(icon));
  EXPECT_GE(size, 128);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const int channels = gdk_pixbuf_get_n_channels(icon), stride = gdk_pixbuf_get_rowstride(icon);
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  // Maps a point on the 64-unit grid to a pixel. At size 128, (32, 5) reads pixel (64, 10).
  auto rgba = [&](int x, int y) {  // in the artwork's 64-unit square
    const guchar* p = pixels + (y * size / 64) * stride + (x * size / 64) * channels;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Allows up to 12 per channel, to cover scaling and rounding.
  auto near = [](std::array<int, 4> seen, std::array<int, 4> wanted) {
    for (int i = 0; i < 4; ++i) {
      if (std::abs(seen[i] - wanted[i]) > 12) return false;
    }
    return true;
  };
  // A point near the corner is fully transparent.
  EXPECT_EQ(rgba(1, 1)[3], 0) << "a rounded corner";
  EXPECT_TRUE(near(rgba(32, 5), {0xc4, 0xf3, 0x78, 0xff})) << "the lime square";
  EXPECT_TRUE(near(rgba(32, 40), {0x15, 0x1a, 0x10, 0xff})) << "the spade";
}

TEST_F(WindowTest, FolderPickerAnswersThePathOrNullOnCancel) {
  const std::string folder = (root_ / "project").string();
  // dialog.open returns a promise. The result lands in window.picked, since the test must answer
  // the dialog in GTK before the page can go on. 'pending' marks that no answer has come yet.
  const std::string open = "window.picked = 'pending'; window.__TORVANE__.dialog.open(Object.freeze({directory: true, "
                           "multiple: false, title: 'Choose a project folder', defaultPath: '" + folder +
                           "'})).then(p => picked = JSON.stringify(p), e => picked = 'error ' + e); return '';";
  js(open);
  // Returns null when no chooser appears.
  GtkFileChooser* chooser = e2e::wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a project folder");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // Cancel answers null, not an error.
  answer_dialog(chooser, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(page_until(view(), "picked !== 'pending'"));
  EXPECT_EQ(js("return picked;"), "null");

  js(open);
  chooser = e2e::wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  // Accept answers with the folder the chooser shows, so the test waits until it shows the
  // defaultPath it was given.
  pump_until([&] {
    char* current = gtk_file_chooser_get_current_folder(chooser);
    bool there = current != nullptr && folder == current;
    g_free(current);
    return there;
  });
  answer_dialog(chooser, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(page_until(view(), "picked !== 'pending'"));
  EXPECT_EQ(js("return picked;"), "\"" + folder + "\"");
}

TEST_F(WindowTest, SaveDialogWaitsOnAWorkerThreadForTheAnswer) {
  AppHandle app = window_->handle();
  app::SaveDialogOptions options{.title = "", .suggested_name = "torvane-r1.log",
                            .filters = {app::FileFilter{"Log", {"log", "txt"}}}};
  // On the main thread save_file would wait on the loop it blocks, so it returns an error instead.
  EXPECT_FALSE(app.save_file(options).has_value()) << "the main thread must not wait for itself";

  std::atomic<bool> done = false;
  Result<std::optional<std::string>> answer = std::nullopt;
  // Each call clears done and starts a thread whose save_file waits for the dialog's answer.
  // answer is read only after done is set and the thread has been joined.
  auto ask = [&] {
    done = false;
    return std::thread([&] {
      answer = app.save_file(options);
      done = true;
    });
  };

  std::thread worker = ask();
  // The chooser opens from the worker's request. This thread answers it while it runs the main
  // loop.
  GtkFileChooser* chooser = e2e::wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "torvane-r1.log");
  g_free(name);
  // Overwrite confirmation is on, and the single "Log" filter is the one given in the options.
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Log");
  g_slist_free(filters);
  answer_dialog(chooser, GTK_RESPONSE_CANCEL);
  // Cancel answers a value holding nullopt, not an error.
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);

  worker = ask();
  chooser = e2e::wait_for_file_chooser();
  ASSERT_NE(chooser, nullptr);
  gtk_file_chooser_set_current_folder(chooser, root_.c_str());
  // Gives the folder change time to take effect before the accept.
  pump_for(200ms);
  answer_dialog(chooser, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(answer.has_value());
  // Accept answers the chosen folder joined with the suggested name.
  EXPECT_EQ(*answer, std::optional<std::string>((root_ / "torvane-r1.log").string()));
}

TEST_F(WindowTest, ClosedApplicationCancelsWaitsAndDropsEvents) {
  // A second window whose handle outlives it.
  auto second = MainWindow::open(std::make_shared<TestHost>(), [] {});
  AppHandle app = second->handle();
  second.reset();
  Result<std::optional<std::string>> answer = fail("not asked");
  // Once its window is gone, the handle drops the emit. save_file answers at once as if cancelled
  // instead of waiting for a dialog, which is why the thread ends.
  std::thread([&] {
    app.emit("run-update", "{}");
    answer = app.save_file({});
  }).join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(WindowTest, RunEndsOnTerminationSignalAndCallsTheExitHook) {
  bool exited = false;
  Hooks hooks{
      .setup = [](const AppHandle&) -> Result<void> {
        // SIGTERM is raised from the main loop 50 ms after setup. run must then return success and
        // call on_exit.
        g_timeout_add(50, [](gpointer) { raise(SIGTERM); return G_SOURCE_REMOVE; }, nullptr);
        return {};
      },
      .on_exit = [&exited] { exited = true; },
  };
  Result<void> ran = run(std::make_shared<TestHost>(), std::move(hooks));
  EXPECT_TRUE(ran.has_value()) << ran.error();
  EXPECT_TRUE(exited);

  exited = false;
  // A failing setup hook comes back wrapped in the fixed prefix, before anything else starts.
  Result<void> refused = run(std::make_shared<TestHost>(),
                             Hooks{.setup = [](const AppHandle&) -> Result<void> { return fail("disk on fire"); },
                                   .on_exit = [&exited] { exited = true; }});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Failed to setup app: error encountered during setup hook: disk on fire");
  EXPECT_FALSE(exited) << "nothing was set up, so nothing is shut down";
}

// The visible message dialog of this process, or null.
GtkMessageDialog* shown_message_dialog() {
  // Goes through the whole list, so with several visible dialogs the last one listed is returned.
  GtkMessageDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_MESSAGE_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// A failed start shows its own text, without the shell's wording for
// standard error, in an error dialog that stays until closed: by its
// button, or by a termination signal as the window would be.
TEST_F(WindowTest, AStartFailureStaysInADialogUntilClosedOrSignalled) {
  // Filled in by the timeout below and checked after show_start_failure returns.
  struct Seen {
    bool by_signal = false;
    bool shown = false;
    std::string title, text, secondary;
    GtkMessageType type = GTK_MESSAGE_OTHER;
  };
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "the Close button");
    Seen seen;
    seen.by_signal = by_signal;
    // Polls every 10 ms until the dialog appears. It then copies the dialog's texts and closes it
    // by button or by signal. show_start_failure returns only after the dialog is closed, which is
    // why this callback is scheduled before the call.
    g_timeout_add(10, [](gpointer data) -> gboolean {
      auto* seen = static_cast<Seen*>(data);
      GtkMessageDialog* dialog = shown_message_dialog();
      if (dialog == nullptr) return G_SOURCE_CONTINUE;
      seen->shown = true;
      gchar* text = nullptr;
      gchar* secondary = nullptr;
      g_object_get(dialog, "text", &text, "secondary-text", &secondary, "message-type", &seen->type, nullptr);
      seen->text = text != nullptr ? text : "";
      seen->secondary = secondary != nullptr ? secondary : "";
      g_free(text);
      g_free(secondary);
      seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
      if (seen->by_signal) {
        raise(SIGTERM);
      } else {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
      }
      return G_SOURCE_REMOVE;
    }, &seen);
    show_start_failure("Failed to setup app: error encountered during setup hook: Torvane is already running.");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Torvane");
    EXPECT_EQ(seen.text, "Torvane could not start");
    // The secondary text is the setup hook's own message, without the prefix.
    EXPECT_EQ(seen.secondary, "Torvane is already running.");
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    // Lets the dialog's destruction be processed before checking that none is visible.
    pump_for(50ms);
    EXPECT_EQ(shown_message_dialog(), nullptr) << "the dialog is gone once answered";
  }
}

// The executable itself.

std::vector<std::string> environment_without(const std::vector<std::string>& names,
                                             const std::vector<std::string>& extra) {
  // Drops the variables named, matched as a whole "NAME=" prefix, then appends the extra entries.
  // With {"DISPLAY"}, "DISPLAY=:99" goes but "DISPLAYX=1" stays.
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool drop = false;
    for (const std::string& name : names) drop = drop || text.rfind(name + "=", 0) == 0;
    if (!drop) env.push_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Pointers into the strings, ending in nullptr as exec-style arrays need. The strings must outlive
// the result and must not change while it is used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

TEST(Executable, WithoutADisplaySaysSoAndFails) {
  // Both X and Wayland display variables are removed, so the program finds no display.
  std::vector<std::string> env = environment_without({"DISPLAY", "WAYLAND_DISPLAY"}, {});
  std::vector<char*> envp = pointers(env);
  char* argv[] = {const_cast<char*>(TORVANE_EXECUTABLE), nullptr};
  char* err = nullptr;
  int status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                           &err, &status, nullptr));
  std::string text = err != nullptr ? err : "";
  g_free(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_NE(text.find("Could not start Torvane: no display"), std::string::npos) << text;
  // The build folder's program is started by the checkout's script, on a
  // screen that holds the whole window.
  EXPECT_NE(text.find("xvfb-run -a -s \"-screen 0 1600x1000x24\" ./dev run"), std::string::npos) << text;
}

TEST(Executable, TerminationSignalsEndItCleanly) {
  if (getenv("DISPLAY") == nullptr) {
    GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts "
                    "one with tests/virtual_display.sh)";
  }
  // On a session bus of its own, where it holds the application's name.
  std::string bus_error;
  // A session bus of its own, so the program's application name never meets a desktop's.
  const auto bus = e2e::SessionBus::start(environment_without({}, {}), bus_error);
  ASSERT_TRUE(bus) << bus_error;
  // Each signal gets a fresh data and cache folder and a fresh process.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const support::testing::TemporaryDirectory folder;
    const fs::path& root = folder.root();
    std::vector<std::string> env = environment_without(
        {"XDG_DATA_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"},
        {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
         bus->variable()});
    std::vector<char*> envp = pointers(env);
    char* argv[] = {const_cast<char*>(TORVANE_EXECUTABLE), nullptr};
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, envp.data(),
                              GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL),
                              nullptr, nullptr, &pid, nullptr));
    // The web view's cache folder appears once the window exists, long after
    // the signal handlers were installed.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits up to 20 s for the cache folder, which shows the window exists. Without it the signal
    // could arrive before the handlers were installed.
    while (!fs::exists(root / "cache" / std::string(kIdentifier)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, signal_number);
    int status = 0;
    pid_t ended = 0;
    // Polls without blocking until the process ends, or 10 s after the earlier deadline.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline + 10s) {
      std::this_thread::sleep_for(20ms);
    }
    // A process that hangs is killed and reaped, so the loop moves on and leaves no child behind.
    // Its status then fails the check.
    if (ended == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal_number;
  }
}

struct ShownWindow {
  Window id;
  std::string title;
};

// The shown top-level windows of process `pid` on the display, bottom to
// top. Windows come and go while they are read (the instance under test
// opens and closes its own), so X errors are trapped, not fatal: a window
// gone between the listing and its reading simply reads as not shown.
std::vector<ShownWindow> shown_windows(pid_t pid) {
  // Errors are trapped for the whole function. The guard pops the trap on every return path.
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  struct Untrap {
    GdkDisplay* display;
    ~Untrap() { gdk_x11_display_error_trap_pop_ignored(display); }
  } untrap{gdk_display};
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  // With True, XInternAtom returns None for a name no client has defined. No pid atom means no
  // window carries one, so the list is empty.
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
  std::vector<ShownWindow> titles;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (pid_atom == None || XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return titles;
  }
  // Reads up to 1024 items of the property as raw bytes. An unreadable property gives an empty
  // string.
  auto property = [&](Window window, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    // Items of format 32 come as longs, so one CARDINAL pid is sizeof(long) bytes, 8 on a 64-bit
    // system.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actual, &format, &items, &after,
                           &data) == Success && data != nullptr) {
      // Xlib hands 32-bit items over as longs.
      value.assign(reinterpret_cast<const char*>(data), items * (format == 32 ? sizeof(long) : format / 8));
      XFree(data);
    }
    return value;
  };
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // Unmapped or withdrawn windows are skipped, and so is one that vanished and failed to read.
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    const std::string owner = property(children[i], pid_atom, XA_CARDINAL);
    // Keeps only windows whose _NET_WM_PID is this process.
    if (owner.size() < sizeof(long) || *reinterpret_cast<const long*>(owner.data()) != pid) continue;
    titles.push_back({children[i], name_atom == None ? "" : property(children[i], name_atom, utf8)});
  }
  if (children != nullptr) XFree(children);
  return titles;
}

// The same windows as shown_windows, by title only, bottom to top.
std::vector<std::string> shown_window_titles(pid_t pid) {
  std::vector<std::string> titles;
  for (const ShownWindow& window : shown_windows(pid)) titles.push_back(window.title);
  return titles;
}

// Whether `upper` is stacked above `lower` among the display's top-level
// windows (a virtual display has no window manager to reparent them).
bool stacked_above(Window upper, Window lower) {
  // XQueryTree lists the root's children from bottom to top, so a higher index means higher in the
  // stack. Either window missing gives false.
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return false;
  int upper_at = -1, lower_at = -1;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == upper) upper_at = static_cast<int>(i);
    if (children[i] == lower) lower_at = static_cast<int>(i);
  }
  if (children != nullptr) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

GPid start_program(std::vector<std::string>& env, const fs::path& errors) {
  std::vector<char*> envp = pointers(env);
  // exec replaces the shell, so the returned pid is the program itself, with its standard error
  // sent to the file. The paths are single-quoted and must contain no single quote.
  const std::string line = "exec '" + std::string(TORVANE_EXECUTABLE) + "' 2> '" + errors.string() + "'";
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()), nullptr};
  GPid pid = 0;
  EXPECT_TRUE(g_spawn_async(nullptr, argv, envp.data(),
                            GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                            &pid, nullptr));
  return pid;
}

// A second start with a session bus hands its activation to the first over
// the bus and ends at once with success; the first window comes to the
// front, over a window that covered it, and shows nothing else.
TEST(Executable, ASecondStartOnTheSessionBusBringsTheFirstWindowToTheFront) {
  if (getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) {
    GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts one with "
                    "tests/virtual_display.sh)";
  }
  const support::testing::TemporaryDirectory folder;
  const fs::path& root = folder.root();
  // The XDG folders and the bus are this test's own.
  std::vector<std::string> env = environment_without(
      {"XDG_DATA_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"},
      {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string()});
  std::string bus_error;
  const auto bus = e2e::SessionBus::start(env, bus_error);
  ASSERT_TRUE(bus) << bus_error;
  // Added only after the bus has started, because the bus was started from the environment without
  // the address.
  env.push_back(bus->variable());

  // Waits up to 60 s for the first instance's window to be shown.
  const GPid first = start_program(env, root / "first.err");
  std::vector<ShownWindow> shown;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (shown.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    shown = shown_windows(first);
  }
  ASSERT_EQ(shown.size(), 1u) << "the first start shows its window";
  const Window main_window = shown.front().id;

  // Another program's window over it.
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A window the size of the 1600 × 1000 virtual screen, and the wait until it is mapped and
  // stacked above the first window.
  gtk_window_set_default_size(GTK_WINDOW(cover), 1600, 1000);
  gtk_widget_show(cover);
  const Window cover_window = GDK_WINDOW_XID(gtk_widget_get_window(cover));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(cover) && stacked_above(cover_window, main_window); }, 30s));

  const GPid second = start_program(env, root / "second.err");
  // The second start must end within 5 s and exit with 0. Its standard error is shown if it does
  // not.
  const std::optional<int> handed_over = e2e::exit_within(second, 5s);
  ASSERT_TRUE(handed_over) << "the second start did not end within 5 s";
  EXPECT_TRUE(WIFEXITED(*handed_over) && WEXITSTATUS(*handed_over) == 0)
      << "status " << *handed_over << "; it said: " << support::testing::read_file(root / "second.err");
  // Handing over the activation raises the first window above the cover.
  EXPECT_TRUE(pump_until([&] { return stacked_above(main_window, cover_window); }, 30s))
      << "the first window stayed behind";
  // Still exactly one window, with the application's title, so the activation opened no dialog.
  shown = shown_windows(first);
  ASSERT_EQ(shown.size(), 1u) << "the first start shows its window and no dialog";
  EXPECT_EQ(shown.front().title, std::string(kWindowTitle));

  gtk_widget_destroy(cover);
  kill(first, SIGTERM);
  const std::optional<int> closed = e2e::exit_within(first, 30s);
  EXPECT_TRUE(closed && WIFEXITED(*closed) && WEXITSTATUS(*closed) == 0);
  // Both leave the bus as GLib would have them do, which it checks.
  for (const char* name : {"first.err", "second.err"}) {
    const std::string errors = support::testing::read_file(root / name);
    // GLib writes "did not unregister" to standard error when a name is left behind.
    EXPECT_EQ(errors.find("did not unregister"), std::string::npos) << name << ": " << errors;
  }
}

// Without a session bus, a second start on a data folder in use shows its
// refusal in a dialog of its own (nothing else of it shows) and on standard
// error, and ends when the dialog is closed.
TEST(Executable, ASecondStartWithoutASessionBusShowsItsRefusalInADialog) {
  if (getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) {
    GTEST_SKIP() << "no display: run this test under xvfb-run";
  }
  const support::testing::TemporaryDirectory folder;
  const fs::path& root = folder.root();
  std::vector<std::string> env = environment_without(
      {"XDG_DATA_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"},
      {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
       e2e::kNoSessionBus});
  // Both instances get the same data folder and the same no-bus environment.
  auto start = [&](const fs::path& errors) { return start_program(env, errors); };
  // Signalled, it ends by itself; killed only when it hangs.
  auto end = [](GPid pid) {
    // SIGTERM, then up to 30 s to exit. -1, which fails both status checks, stands for a process
    // that never ended.
    kill(pid, SIGTERM);
    return e2e::exit_within(pid, 30s).value_or(-1);
  };

  const GPid first = start(root / "first.err");
  // The first holds the data folder once its database file exists.
  const fs::path database = root / "data" / std::string(kIdentifier) / "torvane.sqlite";
  // Waits up to 60 s for the database file, taken as the sign that the first instance holds the
  // data folder.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(database) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(database)) << "the first instance never opened its store";

  const GPid second = start(root / "second.err");
  std::vector<std::string> titles;
  deadline = std::chrono::steady_clock::now() + 60s;
  // Waits up to 60 s for the second instance's windows. Only its refusal dialog, titled "Torvane",
  // may show.
  while (titles.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    titles = shown_window_titles(second);
  }
  EXPECT_EQ(titles, std::vector<std::string>{"Torvane"}) << "one dialog, and no window behind it";
  // (The toolkit may add warnings of its own.)
  const std::string errors = support::testing::read_file(root / "second.err");
  // The line is on standard error while the dialog is still open.
  EXPECT_NE(errors.find("Failed to setup app: error encountered during setup hook: Torvane is already running.\n"),
            std::string::npos)
      << "standard error has the line before the dialog closes: " << errors;
  const int refused = end(second);
  // The signal closes the refusal dialog, and the second instance then exits with 1.
  EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1);
  // The refusal left the first instance's window in place.
  EXPECT_FALSE(shown_window_titles(first).empty()) << "the first window still shows";
  const int closed = end(first);
  EXPECT_TRUE(WIFEXITED(closed) && WEXITSTATUS(closed) == 0);
}

}  // namespace
}  // namespace torvane::shell
