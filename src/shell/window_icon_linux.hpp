// The window's icon and the name the desktop knows the program by.
#pragma once

#include <gtk/gtk.h>

namespace torvane::shell {

// Before GTK opens the display: the program is known by the identifier that
// names its desktop entry (X11 class and instance, Wayland application id),
// so a dock shows the entry's icon for the window and groups the two.
void set_program_identity();

// The installed theme icon when the icon theme has it; otherwise (run from
// the build folder) the page icon's artwork that the executable carries.
void set_window_icon(GtkWindow* window);

}  // namespace torvane::shell
