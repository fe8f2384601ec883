#include "app/dispatcher.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/project_commands_test_support.hpp"

namespace torvane::app {
namespace {

using testing::CommandsFixture;
using testing::PathOverride;
using namespace std::chrono_literals;

class DispatcherRefresh : public CommandsFixture {};

int lines_reading(const std::filesystem::path& log, const std::string& text) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
  return count;
}

// One project, so one refresh runs one git at a time; a fake git marks any
// moment two run together. The first refresh is held in its first git while
// four more are asked for: none starts until it ends, and the four share one
// refresh after it.
TEST_F(DispatcherRefresh, RefreshesNeverOverlapAndCallsMadeDuringOneShareTheNext) {
  ASSERT_TRUE(storage_->save_project(project("p1", make_folder("only"))));
  const auto log = root_ / "git-log";
  const auto started = root_ / "git-started";
  const auto go = root_ / "git-go";
  const auto busy = root_ / "busy";
  const auto overlap = root_ / "overlap";
  fake_program("git", "echo \"$*\" >> '" + log.string() + "'\n"
               "/bin/mkdir '" + busy.string() + "' 2>/dev/null || : > '" + overlap.string() + "'\n"
               "if [ ! -e '" + go.string() + "' ]; then : > '" + started.string() + "'; "
               "while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.01; done; fi\n"
               "/bin/rmdir '" + busy.string() + "'\n"
               "exit 1");
  PathOverride path(programs().string());

  auto state = std::make_shared<ManagedState>();
  state->manage(runner_, nullptr);
  Dispatcher dispatcher(state);
  ASSERT_EQ(dispatcher.route("refresh_projects"), Route::kWorker);

  std::vector<Result<std::string>> replies(7, Result<std::string>(std::string()));
  std::vector<std::jthread> calls;
  calls.emplace_back([&] { replies[0] = dispatcher.invoke("refresh_projects", "{}"); });
  ASSERT_TRUE(testing::wait_for_file(started)) << "the refresh never probed git";
  for (std::size_t i = 1; i < 5; ++i) {
    calls.emplace_back([&, i] { replies[i] = dispatcher.invoke("refresh_projects", "{}"); });
  }
  // The four calls wait for the held refresh before it is let go.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  const auto explicit_refreshes = [&] { return state->refreshes(RefreshMode::kAll).waiting(); };
  while (explicit_refreshes() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(explicit_refreshes(), 4u)
      << "waited for four refreshes to wait for the held one; git log:\n"
      << testing::read_file(log);
  // Automatic refreshes have a sequence of their own (an explicit Refresh is
  // never answered by one), and still wait for the refresh under way: of two,
  // one is under way (held by the explicit one) once the other waits for it.
  for (std::size_t i = 5; i < 7; ++i) {
    calls.emplace_back([&, i] { replies[i] = dispatcher.invoke("refresh_projects", R"({"automatic":true})"); });
  }
  const auto automatic_refreshes = [&] { return state->refreshes(RefreshMode::kChanged).waiting(); };
  while (automatic_refreshes() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(automatic_refreshes(), 1u)
      << "waited for an automatic refresh to wait for another; git log:\n"
      << testing::read_file(log);
  // The folder is in no repository: each inspection asks git that alone.
  EXPECT_EQ(lines_reading(log, "rev-parse"), 1) << "a refresh started while one ran";
  testing::write_file(go, "");
  calls.clear();

  for (const auto& reply : replies) {
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_NE(reply->find("\"projects\""), std::string::npos);
  }
  // Two explicit refreshes; the two automatic ones after them share one,
  // which finds the folder as the last probe left it and asks nothing.
  EXPECT_EQ(lines_reading(log, "rev-parse"), 2) << testing::read_file(log);
  EXPECT_FALSE(std::filesystem::exists(overlap));
}

}  // namespace
}  // namespace torvane::app
