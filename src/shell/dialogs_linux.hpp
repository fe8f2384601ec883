// Native file dialogs (GtkFileChooserNative, which uses the desktop portal
// where there is one). Both are asynchronous and run on the main thread;
// `done` is called exactly once, on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_host.hpp"

namespace torvane::shell {

struct OpenDialogOptions {
  bool directory = false;    // pick folders instead of files
  bool multiple = false;
  std::string title;         // empty: the toolkit's own
  std::string default_path;  // empty: where the system chooses
};

// `done` gets the chosen paths; empty when the user cancelled.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done);

// Asks before overwriting an existing file. `done` gets the chosen path, or
// nullopt when the user cancelled.
void show_save_dialog(GtkWindow* parent, const app::SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done);

}  // namespace torvane::shell
