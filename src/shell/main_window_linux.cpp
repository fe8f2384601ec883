/*
 * Builds the one application window: a GTK toplevel around a WebKit view with its own data
 * folders, the asset scheme, restricted settings, the page bridge and zoom. MainWindow::open
 * constructs it, then loads the start page and shows it. Signal handlers keep navigation on the
 * interface's origin, refuse new windows, hand close requests to the owner and clear the bridge's
 * listeners on each committed load. Destruction closes the state and disconnects handlers before
 * dropping zoom and bridge and destroying the widget.
 */
#include "shell/main_window_linux.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/data_folder.hpp"
#include "shell/asset_scheme_linux.hpp"
#include "shell/config.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/identity_linux.hpp"

namespace torvane::shell {
namespace {

// Web storage and caches live inside the application's own data folder.
GObjectPtr<WebKitWebContext> make_context() {
  // The folders are named webview under identifier subfolders of the XDG data and cache homes,
  // e.g. ~/.local/share/<identifier>/webview when XDG_DATA_HOME is unset.
  const std::string identifier(kIdentifier);
  GCharPtr data(g_build_filename(g_get_user_data_dir(), identifier.c_str(), "webview", nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), "webview", nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Registered here, before any view on this context loads the start page.
  register_asset_scheme(context.get());
  return context;
}

void paint_background(GtkWidget* window) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  // Paints the toplevel itself, so any area the view does not cover shows this dark colour rather
  // than the theme's.
  gtk_css_provider_load_from_data(css.get(), "window { background-color: #101214; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

std::unique_ptr<MainWindow> MainWindow::open(std::shared_ptr<app::CommandHost> host,
                                             std::function<void()> on_close) {
  // Key{} can only be made inside the class, so open is the way to build a MainWindow from
  // outside.
  auto window = std::make_unique<MainWindow>(Key{}, std::move(host), std::move(on_close));
  // Loading starts only after the constructor has configured the view and installed the bridge
  // script, so the first document already gets it.
  webkit_web_view_load_uri(window->view_, std::string(kStartPage).c_str());
  gtk_widget_show_all(GTK_WIDGET(window->window_));
  return window;
}

MainWindow::MainWindow(Key, std::shared_ptr<app::CommandHost> host, std::function<void()> on_close)
    : state_(AppState::create()), on_close_(std::move(on_close)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), std::string(kWindowLabel).c_str());
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry limits{};
  limits.min_width = kWindowMinWidth;
  limits.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  paint_background(GTK_WIDGET(window_));
  set_window_icon(window_);

  GObjectPtr<WebKitWebContext> context = make_context();
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                       "user-content-manager", content.get(), nullptr));
  gtk_widget_set_size_request(GTK_WIDGET(view_), kWindowMinWidth, kWindowMinHeight);
  // Byte components scaled to GDK's 0–1 range: a component of 16 becomes 16/255, about 0.063.
  const GdkRGBA background{kBackgroundRed / 255.0, kBackgroundGreen / 255.0,
                           kBackgroundBlue / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // A page of text and lists gains nothing from the GL compositor, which
  // costs the more where GL is drawn in software (a virtual machine, a remote
  // desktop): a run printing without pause had it composite every push, at
  // a fifth of a core, and hold a third more memory. Painted directly, the
  // page only repaints what changed.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  state_->set_dialog_parent(window_);
  // The bridge and the window share state_.
  bridge_ = PageBridge::install(view_, content.get(), window_, std::move(host), state_);
  // The level is kept beside the store, in the folder the setup step makes
  // before any key can reach the window.
  std::optional<std::filesystem::path> zoom_settings;
  // When no data folder is found, zoom_settings stays empty and WindowZoom gets no file.
  if (auto folder = app::application_data_folder()) zoom_settings = *folder / kZoomSettingsFile;
  zoom_ = std::make_unique<WindowZoom>(window_, view_, std::move(zoom_settings));

  // Each handler gets this as its data, which is why the destructor disconnects by data.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

MainWindow::~MainWindow() {
  // close runs first, ending event delivery and pending waits while the widgets still exist.
  close();
  // Disconnected before zoom_ and bridge_ go, so no signal during teardown reaches them
  // half-destroyed.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  zoom_.reset();
  bridge_.reset();
  // Destroying the toplevel also destroys the view it contains.
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::close() { state_->close(); }

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->on_close_) window->on_close_();
  return TRUE;  // the owner destroys the window after the loop has ended
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A null URI or any URI outside the interface's origin is ignored, so the view never leaves
      // it; TRUE marks the decision handled.
      if (uri == nullptr || !is_own_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // FALSE leaves WebKit's default decision, which lets the load proceed.
      return FALSE;
    }
    // New-window requests are ignored; on_create also returns no view.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no other windows
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Each committed load begins a new document, which has asked for no events yet.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->bridge_->reset_listeners();
}

}  // namespace torvane::shell
