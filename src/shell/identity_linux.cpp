#include "shell/identity_linux.hpp"

#include <string>

#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/gobject_ptr.hpp"

namespace torvane::shell {
namespace {

// Large enough for a dock; the window system scales it down.
constexpr int kEmbeddedIconSize = 256;

GObjectPtr<GdkPixbuf> embedded_icon() {
  const Asset* asset = find_asset(embedded_assets(), "/favicon.svg");
  if (asset == nullptr) return nullptr;
  Result<std::string> svg = decompress(*asset);
  if (!svg) return nullptr;
  // Needs the SVG loader of gdk-pixbuf; without it the window keeps the
  // desktop's generic icon.
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", nullptr));
  if (!loader) return nullptr;
  gdk_pixbuf_loader_set_size(loader.get(), kEmbeddedIconSize, kEmbeddedIconSize);
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(svg->data()),
                                               svg->size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace

bool open_display() {
  const std::string identifier(kIdentifier);
  const std::string name(kProductName);
  g_set_prgname(identifier.c_str());
  g_set_application_name(name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // GDK takes the program name, capitalised, as the class when it starts;
  // the desktop entry's StartupWMClass is the identifier as it is.
  gdk_set_program_class(identifier.c_str());
  return true;
}

void set_window_icon(GtkWindow* window) {
  const std::string identifier(kIdentifier);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), identifier.c_str())) {
    gtk_window_set_icon_name(window, identifier.c_str());
    return;
  }
  if (GObjectPtr<GdkPixbuf> icon = embedded_icon()) gtk_window_set_icon(window, icon.get());
}

}  // namespace torvane::shell
