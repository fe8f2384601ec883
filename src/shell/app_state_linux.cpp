#include "shell/app_state_linux.hpp"

#include <utility>

#include "shell/app.hpp"
#include "shell/dialogs_linux.hpp"
#include "shell/main_thread_linux.hpp"

namespace torvane::shell {
namespace {

// Enough to ride out a page that stalls for a moment; beyond it the oldest
// events go. The page finds the gap a dropped run-update leaves in a run's
// output (the next one does not join on by stream offset) and loads the run
// again, so no update has to carry the whole run.
constexpr std::size_t kEventQueueCapacity = 128;

}  // namespace

struct AppState::SaveWait {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;                // guarded by mutex
  std::optional<std::string> path;  // guarded by mutex

  void finish(std::optional<std::string> chosen) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      path = std::move(chosen);
    }
    done_changed.notify_all();
  }

  std::optional<std::string> wait() {
    std::unique_lock lock(mutex);
    done_changed.wait(lock, [this] { return done; });
    return path;
  }
};

AppState::AppState(Key)
    : main_context_(g_main_context_default()),
      main_thread_(std::this_thread::get_id()),
      events_(kEventQueueCapacity, [this] { wake_main(); }) {}

std::shared_ptr<AppState> AppState::create() {
  return std::make_shared<AppState>(Key{});
}

void AppState::wake_main() {
  run_on_main(main_context_, [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->drain_) self->drain_();
  });
}

void AppState::emit(std::string_view event, std::string json) {
  events_.push(event, std::move(json));
}

Result<std::optional<std::string>> AppState::save_file(const app::SaveDialogOptions& options) {
  if (std::this_thread::get_id() == main_thread_) {
    return fail("the save dialog cannot be waited for on the main thread");
  }
  auto wait = std::make_shared<SaveWait>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    saves_.push_back(wait);
  }
  run_on_main(main_context_, [weak = weak_from_this(), wait, options] {
    auto self = weak.lock();
    if (!self || self->parent_ == nullptr) {
      wait->finish(std::nullopt);
      return;
    }
    show_save_dialog(self->parent_, options,
                     [wait](std::optional<std::string> path) { wait->finish(std::move(path)); });
  });
  std::optional<std::string> path = wait->wait();
  {
    std::lock_guard lock(mutex_);
    std::erase(saves_, wait);
  }
  return path;
}

void AppState::close() {
  std::vector<std::shared_ptr<SaveWait>> pending;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending.swap(saves_);
  }
  for (const auto& wait : pending) wait->finish(std::nullopt);
  events_.close();
  drain_ = nullptr;
  parent_ = nullptr;
}

AppHandle::AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

void AppHandle::emit(std::string_view event, std::string json) const {
  state_->emit(event, std::move(json));
}

Result<std::optional<std::string>> AppHandle::save_file(const app::SaveDialogOptions& options) const {
  return state_->save_file(options);
}

app::SaveFileDialog AppHandle::save_file_dialog() const {
  return [state = state_](const app::SaveDialogOptions& options) { return state->save_file(options); };
}

}  // namespace torvane::shell
