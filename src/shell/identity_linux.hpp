// How the desktop knows the program: the name its windows carry and the
// window's icon.
#pragma once

#include <gtk/gtk.h>

namespace torvane::shell {

// Opens GTK's display (false when there is none) with the program known by
// the identifier that names its desktop entry: X11 class and instance,
// Wayland application id. A dock then shows the entry's icon for the window
// and groups the two.
bool open_display();

// The installed theme icon when the icon theme has it; otherwise (run from
// the build folder) the page icon's artwork that the executable carries.
void set_window_icon(GtkWindow* window);

}  // namespace torvane::shell
