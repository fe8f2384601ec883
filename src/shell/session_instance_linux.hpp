// One instance per session, as desktop applications are: the program
// registers under its identifier on the session bus (GtkApplication's
// uniqueness), and a later start hands its activation to the first, whose
// window comes to the front. Without a session bus every start counts as a
// first one; the data folder's lock then refuses a second (app/startup.hpp).
//
// With no bus address in the environment GLib finds (or, with dbus-x11,
// starts) the bus of the X display, the one every program on that display
// shares, so two starts on one display still find each other. An address of
// "disabled:" means no bus at all.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/gobject_ptr.hpp"

namespace torvane::shell {

class SessionInstance {
 public:
  // Main thread, GTK initialised. Claims the identifier on the session bus,
  // or learns that another start holds it. A bus that refuses the claim is
  // said on standard error and taken as no bus.
  SessionInstance();
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // Whether an earlier start holds the identifier.
  bool is_later_start() const { return later_start_; }
  // A later start only: asks the first to present its window and returns
  // once the request has left.
  void hand_over();
  // The first start: `present` runs on the main thread whenever a later one
  // hands over. Empty: nothing is presented.
  void on_later_start(std::function<void()> present);

 private:
  static void on_activate(GApplication*, gpointer self);

  GObjectPtr<GtkApplication> application_;
  bool registered_ = false;
  bool later_start_ = false;
  bool handed_over_ = false;
  std::function<void()> present_;
};

}  // namespace torvane::shell
