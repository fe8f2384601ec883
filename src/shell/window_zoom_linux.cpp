/*
 * Ties a window's key presses and its web view's scroll events to the page zoom, stepping through
 * page_zoom's levels and keeping each change through change(). The constructor takes the starting
 * level from the settings file when it parses, else from the desktop's text scaling. The
 * destructor disconnects both handlers by this object's pointer, so the window and the view must
 * still exist when it is destroyed. A reset to the desktop level removes the file instead of
 * writing it.
 */
#include "shell/window_zoom_linux.hpp"

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "shell/gobject_ptr.hpp"
#include "shell/page_zoom.hpp"
#include "support/file_read.hpp"

namespace torvane::shell {
namespace {

constexpr char kInterfaceSchema[] = "org.gnome.desktop.interface";
constexpr char kTextScalingKey[] = "text-scaling-factor";
// Far more than {"zoom":…} needs; anything longer is not ours.
constexpr std::uint64_t kSettingsLimit = 4096;

// No path, a file read_regular_file refuses or text parse_zoom_setting rejects all give nullopt,
// which the constructor replaces with the desktop scale.
std::optional<double> saved_level(const std::optional<std::filesystem::path>& settings) {
  if (!settings) return std::nullopt;
  auto text = support::read_regular_file(settings->string(), kSettingsLimit);
  if (!text) return std::nullopt;
  return parse_zoom_setting(*text);
}

enum class Step { kNone, kIn, kOut, kReset };

Step step_for_key(const GdkEventKey& event) {
  // Masking with the accelerator mask drops lock modifiers, so Num Lock or Caps Lock does not stop
  // a shortcut.
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  // Ctrl must be held and Alt and Super must not; Shift is allowed, so Ctrl+Shift+= and Ctrl+_
  // still zoom.
  if ((modifiers & GDK_CONTROL_MASK) == 0 || (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) {
    return Step::kNone;
  }
  const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
  switch (event.keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return Step::kIn;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return Step::kOut;
    // Ctrl+Shift with a digit is the page's: an action's own shortcut.
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return shift ? Step::kNone : Step::kReset;
    default:
      return Step::kNone;
  }
}

}  // namespace

double desktop_text_scale() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return 1.0;
  // The schema is looked up first because g_settings_new aborts on a schema that is not installed;
  // each missing piece falls back to 1.0.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (schema == nullptr) return 1.0;
  const bool has_key = g_settings_schema_has_key(schema, kTextScalingKey);
  g_settings_schema_unref(schema);
  if (!has_key) return 1.0;
  GObjectPtr<GSettings> settings(g_settings_new(kInterfaceSchema));
  // A factor of 4 comes back as 3.0.
  return clamp_zoom(g_settings_get_double(settings.get(), kTextScalingKey));
}

WindowZoom::WindowZoom(GtkWindow* window, WebKitWebView* view, std::optional<std::filesystem::path> settings)
    : window_(window), view_(view), settings_(std::move(settings)) {
  // value_or takes its argument already evaluated, so the desktop scale is read even when a saved
  // level exists.
  webkit_web_view_set_zoom_level(view_, saved_level(settings_).value_or(desktop_text_scale()));
  // Connected before the window's own handler, which hands keys to the
  // focused web view: the page never sees these keys.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  // Returning TRUE from this handler keeps a Ctrl+wheel from also scrolling the page.
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
}

WindowZoom::~WindowZoom() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean WindowZoom::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* zoom = static_cast<WindowZoom*>(self);
  // Steps from the view's current level, so a level set on the view elsewhere is the base.
  const double level = webkit_web_view_get_zoom_level(zoom->view_);
  switch (step_for_key(*event)) {
    case Step::kIn:
      zoom->change(zoom_in(level), false);
      return TRUE;
    case Step::kOut:
      zoom->change(zoom_out(level), false);
      return TRUE;
    case Step::kReset:
      // The desktop's current scaling, with true so the file is removed rather than rewritten.
      zoom->change(desktop_text_scale(), true);
      return TRUE;
    case Step::kNone:
      return FALSE;
  }
  return FALSE;
}

gboolean WindowZoom::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* zoom = static_cast<WindowZoom*>(self);
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  int steps = 0;  // up, away from the user, zooms in
  if (event->direction == GDK_SCROLL_UP) steps = 1;
  if (event->direction == GDK_SCROLL_DOWN) steps = -1;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    // A touchpad sends fractions of a wheel notch: a step for each whole one.
    zoom->scroll_ -= event->delta_y;
    steps = static_cast<int>(std::trunc(zoom->scroll_));
    zoom->scroll_ -= steps;
  }
  double level = webkit_web_view_get_zoom_level(zoom->view_);
  for (; steps > 0; --steps) level = zoom_in(level);
  for (; steps < 0; ++steps) level = zoom_out(level);
  // Nothing is written when the steps end where they began, as at a bound or below a whole notch;
  // the event is still consumed.
  if (level != webkit_web_view_get_zoom_level(zoom->view_)) zoom->change(level, false);
  return TRUE;
}

void WindowZoom::change(double level, bool to_desktop_level) {
  webkit_web_view_set_zoom_level(view_, level);
  if (!settings_) return;
  const std::string path = settings_->string();
  if (to_desktop_level) {
    // A missing file already means no saved level, so ENOENT is not reported.
    if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "Torvane: could not remove %s: %s\n", path.c_str(), g_strerror(errno));
    }
    return;
  }
  // Written beside the file and renamed over it: a failure leaves the old
  // level whole. The window keeps the new level either way.
  const std::string text = zoom_setting_text(level);
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    std::fprintf(stderr, "Torvane: the zoom level could not be kept: %s\n", error->message);
    g_error_free(error);
  }
}

}  // namespace torvane::shell
