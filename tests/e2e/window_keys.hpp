// Keys and the wheel sent to the real window's web view as the devices'
// events reach it through GTK: the toplevel first, then the focused view (a
// virtual display has no window manager to give the window the keyboard).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace torvane::e2e {

// A key pressed and released with `modifiers` held. Held Shift turns the
// Tab key into ISO_Left_Tab, as X delivers it.
inline void send_key(WebKitWebView* view, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
  GtkWidget* widget = GTK_WIDGET(view);
  gtk_widget_grab_focus(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  if (keyval == GDK_KEY_Tab && (modifiers & GDK_SHIFT_MASK) != 0) keyval = GDK_KEY_ISO_Left_Tab;
  // The physical key: Shift+Tab is still the Tab key.
  const guint physical = keyval == GDK_KEY_ISO_Left_Tab ? GDK_KEY_Tab : keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), physical, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = modifiers;
    if (count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// One notch of the wheel over the middle of the view, `direction` up or
// down, with `modifiers` held.
inline void send_wheel(WebKitWebView* view, GdkScrollDirection direction, GdkModifierType modifiers) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(window));
  event->scroll.send_event = TRUE;
  event->scroll.time = GDK_CURRENT_TIME;
  event->scroll.direction = direction;
  event->scroll.state = modifiers;
  event->scroll.x = gtk_widget_get_allocated_width(widget) / 2.0;
  event->scroll.y = gtk_widget_get_allocated_height(widget) / 2.0;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace torvane::e2e
