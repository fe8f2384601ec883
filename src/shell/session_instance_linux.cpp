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
  registered_ = true;
  later_start_ = g_application_get_is_remote(G_APPLICATION(application_.get()));
}

SessionInstance::~SessionInstance() {
  // GApplication leaves the bus only at the end of its own run. Nothing
  // holds it, so the first start's run ends at once; its activation then
  // finds nothing to present.
  present_ = nullptr;
  if (registered_ && !handed_over_) g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
  g_signal_handlers_disconnect_by_data(application_.get(), this);
}

void SessionInstance::hand_over() {
  // A later start's run activates the first over the bus, waits until the
  // request has left and leaves the bus.
  g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
  handed_over_ = true;
}

void SessionInstance::on_later_start(std::function<void()> present) { present_ = std::move(present); }

void SessionInstance::on_activate(GApplication*, gpointer self) {
  auto* instance = static_cast<SessionInstance*>(self);
  if (instance->present_) instance->present_();
}

}  // namespace torvane::shell
