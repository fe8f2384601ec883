/*
 * Runs native file choosers asynchronously on the main thread. show creates the chooser, lets a
 * caller-supplied function configure it before it is shown, and hands a heap-held Pending to the
 * response signal; on_response takes it back, calls finish with the chooser and whether the user
 * accepted, and then frees it, which releases the dialog. show_open_dialog and show_save_dialog
 * each build their own configure and finish functions over show. The first passes every chosen
 * path to done, and the second passes only the first.
 */
#include "shell/dialogs_linux.hpp"

#include <memory>
#include <utility>

#include "shell/gobject_ptr.hpp"

namespace torvane::shell {
namespace {

// Owns the dialog while it is shown; freed by the response handler.
struct Pending {
  // Holds the dialog's reference from creation until the response handler destroys the Pending.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(GtkFileChooser* chooser, bool accepted)> finish;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  // Takes ownership back from the signal's user data; the Pending is destroyed only after finish
  // returns, so the chooser is still alive while finish reads the filenames.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Any response other than accept, such as cancel or closing the dialog, counts as not accepted.
  pending->finish(GTK_FILE_CHOOSER(pending->dialog.get()), response == GTK_RESPONSE_ACCEPT);
}

void show(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
          const std::function<void(GtkFileChooser*)>& configure,
          std::function<void(GtkFileChooser*, bool)> finish) {
  auto pending = std::make_unique<Pending>();
  // An empty title passes nullptr so the toolkit uses its own; the null button labels leave the
  // defaults.
  pending->dialog.reset(gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent,
                                                    action, nullptr, nullptr));
  pending->finish = std::move(finish);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  // Called synchronously before the dialog is shown, which is why the configure lambdas can
  // capture options by reference.
  configure(GTK_FILE_CHOOSER(pending->dialog.get()));
  // Ownership of the Pending passes to on_response through the signal's user data.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
  gtk_native_dialog_show(dialog);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // The list and its strings belong to the caller and are freed once the paths have been copied.
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(names, g_free);
  return paths;
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  show(
      parent, action, options.title,
      [&options](GtkFileChooser* chooser) {
        gtk_file_chooser_set_select_multiple(chooser, options.multiple);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        const std::string& start = options.default_path;
        if (start.empty()) return;
        // A directory opens the chooser inside it, an existing file is preselected, and a path
        // that does not exist is ignored.
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, start.c_str());
        } else if (g_file_test(start.c_str(), G_FILE_TEST_EXISTS)) {
          gtk_file_chooser_set_filename(chooser, start.c_str());
        }
      },
      [done = std::move(done)](GtkFileChooser* chooser, bool accepted) {
        // A cancel gives an empty list, the same as an accept with nothing chosen.
        done(accepted ? chosen_paths(chooser) : std::vector<std::string>{});
      });
}

void show_save_dialog(GtkWindow* parent, const app::SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) {
  show(
      parent, GTK_FILE_CHOOSER_ACTION_SAVE, options.title,
      [&options](GtkFileChooser* chooser) {
        // Makes the chooser ask before an existing file is overwritten.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (!options.suggested_name.empty()) {
          gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
        }
        for (const app::FileFilter& filter : options.filters) {
          GtkFileFilter* file_filter = gtk_file_filter_new();  // the chooser takes it
          gtk_file_filter_set_name(file_filter, filter.name.c_str());
          for (const std::string& extension : filter.extensions) {
            // Each extension becomes a glob; for example "log" becomes "*.log".
            gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
          }
          gtk_file_chooser_add_filter(chooser, file_filter);
        }
      },
      [done = std::move(done)](GtkFileChooser* chooser, bool accepted) {
        std::vector<std::string> paths = accepted ? chosen_paths(chooser) : std::vector<std::string>{};
        // Only the first path is kept; an empty result becomes nullopt, the same as a cancel.
        done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
      });
}

}  // namespace torvane::shell
