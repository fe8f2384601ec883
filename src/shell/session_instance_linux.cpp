#include "shell/session_instance_linux.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "shell/config.hpp"

namespace torvane::shell {

SessionInstance::SessionInstance()
    : application_(gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS)) {
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &error)) {
    std::fprintf(stderr, "Torvane: the session bus refused the name %s (%s); a later start will not find this window\n",
                 std::string(kIdentifier).c_str(), error->message);
    g_error_free(error);
    return;
  }
  later_start_ = g_application_get_is_remote(G_APPLICATION(application_.get()));
}

SessionInstance::~SessionInstance() { g_signal_handlers_disconnect_by_data(application_.get(), this); }

void SessionInstance::hand_over() {
  GApplication* application = G_APPLICATION(application_.get());
  // Sent without waiting for an answer; flushed so that it leaves before
  // this process does.
  g_application_activate(application);
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

void SessionInstance::on_later_start(std::function<void()> present) { present_ = std::move(present); }

void SessionInstance::on_activate(GApplication*, gpointer self) {
  auto* instance = static_cast<SessionInstance*>(self);
  if (instance->present_) instance->present_();
}

}  // namespace torvane::shell
