#include "app/open_commands.hpp"

#include <signal.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "app/project_commands.hpp"
#include "app/project_commands_test_support.hpp"
#include "storage/storage.hpp"
#include "support/url.hpp"

namespace torvane::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandsFixture;
using testing::PathOverride;
using testing::wait_for_file;

// Fake programs record their working directory and arguments, one a line,
// in a file named after them (written whole, then renamed into place).
class OpenCommands : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    path_.emplace(programs().string());
  }
  void TearDown() override {
    path_.reset();
    CommandsFixture::TearDown();
  }

  std::filesystem::path record_of(const std::string& program) const {
    return root_ / (program + ".called");
  }

  // A fake that records its call, then runs `then` (an exit, a sleep).
  void recording_program(const std::string& program, const std::string& then = "exit 0") {
    const std::string record = record_of(program).string();
    fake_program(program, "printf '%s\\n' \"$PWD\" \"$@\" > '" + record + ".tmp'\n/bin/mv '" +
                              record + ".tmp' '" + record + "'\n" + then);
  }

  // The recorded lines after the working directory.
  std::optional<std::string> arguments_of(const std::string& program) {
    auto record = wait_for_file(record_of(program));
    if (!record) return std::nullopt;
    return record->substr(record->find('\n') + 1);
  }

  models::Project stored_project(const std::string& remote = "") {
    models::Project made = project("p1", make_folder("site"));
    made.git.remote = remote;
    EXPECT_TRUE(storage_->save_project(made));
    return made;
  }

  std::optional<PathOverride> path_;
};

TEST_F(OpenCommands, UrlsAreCheckedAndOpenedInNormalisedForm) {
  recording_program("xdg-open");
  ASSERT_TRUE(open_url("HTTPS://EXAMPLE.COM"));
  EXPECT_EQ(arguments_of("xdg-open"), "https://example.com/\n");

  std::filesystem::remove(record_of("xdg-open"));
  ASSERT_TRUE(open_url("http://Example.com:80/a/../b?q=1#top"));
  EXPECT_EQ(arguments_of("xdg-open"), "http://example.com/b?q=1#top\n");

  struct Case {
    const char* url;
    std::string_view expected;
  };
  const Case refused[] = {
      {"https://user@example.com/", kOnlyWebAddresses},
      {"https://user:secret@example.com/", kOnlyWebAddresses},
      {"https://:secret@example.com/", kOnlyWebAddresses},
      {"ftp://example.com/", kOnlyWebAddresses},
      {"file:///etc/passwd", kOnlyWebAddresses},
      {"mailto:someone@example.com", kOnlyWebAddresses},
      {"javascript:alert(1)", kOnlyWebAddresses},
      {"example", support::kInvalidUrl},
      {"http://", support::kInvalidUrl},
      {"https:///", support::kInvalidUrl},
      {"", support::kInvalidUrl},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(open_url(c.url).error(), c.expected);
  }
}

// Addresses no opener should be handed are refused before anything starts:
// the fake opener would record any call.
TEST_F(OpenCommands, OverlongAddressesAndHostsAreRefusedBeforeTheOpenerStarts) {
  recording_program("xdg-open");
  const std::string base = "https://example.com/";
  const std::string label(63, 'a');
  std::string host_253 = label + "." + label + "." + label + "." + std::string(61, 'b');  // 253
  struct Case {
    const char* name;
    std::string url;
    std::string_view expected;
  };
  const Case refused[] = {
      {"100,000 characters", base + std::string(100000 - base.size(), 'x'), kUrlTooLong},
      {"one byte over 8 KiB", base + std::string(kMaxUrlBytes + 1 - base.size(), 'x'), kUrlTooLong},
      {"over 8 KiB only once percent-encoded", base + std::string(3000, ' ') + "x", kUrlTooLong},
      {"a host of 254 characters", "https://" + host_253 + "b/", kHostTooLong},
      {"a long text that is no URL", std::string(9000, 'x'), kUrlTooLong},
  };
  for (const Case& c : refused) {
    const auto answer = open_url(c.url);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.expected) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(record_of("xdg-open")));

  const std::string at_limit = base + std::string(kMaxUrlBytes - base.size(), 'x');
  ASSERT_TRUE(open_url(at_limit));
  EXPECT_EQ(arguments_of("xdg-open"), at_limit + "\n");
  std::filesystem::remove(record_of("xdg-open"));
  ASSERT_TRUE(open_url("https://" + host_253 + "/"));
  EXPECT_EQ(arguments_of("xdg-open"), "https://" + host_253 + "/\n");
}

TEST_F(OpenCommands, UrlOpenerThatCannotStartAnswersTheSystemText) {
  EXPECT_EQ(open_url("https://example.com/").error(), "No such file or directory (os error 2)");
}

TEST_F(OpenCommands, UrlOpenerIsNotAwaited) {
  recording_program("xdg-open", "exec /bin/sleep 30");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_url("https://example.com/"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_TRUE(wait_for_file(record_of("xdg-open")));
}

TEST_F(OpenCommands, TerminalStartsInTheProjectFolderAndEditorGetsIt) {
  const models::Project project = stored_project();
  recording_program("x-terminal-emulator");
  recording_program("code");

  ASSERT_TRUE(open_project(*runner_, "p1", "terminal"));
  auto terminal = wait_for_file(record_of("x-terminal-emulator"));
  ASSERT_TRUE(terminal);
  EXPECT_EQ(*terminal, project.path + "\n");  // its folder, no arguments

  ASSERT_TRUE(open_project(*runner_, "p1", "editor"));
  EXPECT_EQ(arguments_of("code"), project.path + "\n");
}

// The terminal starts in the project folder: a relative PATH entry would
// find a program of the project's own there.
TEST_F(OpenCommands, RelativePathEntriesDoNotReachTheProjectFolder) {
  const models::Project project = stored_project();
  const std::filesystem::path own = root_ / "own-program-ran";
  for (const char* name : {"x-terminal-emulator", "code"}) {
    const std::filesystem::path file = std::filesystem::path(project.path) / name;
    testing::write_file(file, "#!/bin/sh\ntouch '" + own.string() + "'\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  recording_program("x-terminal-emulator");
  PathOverride relative(":.:" + programs().string());
  ASSERT_TRUE(open_project(*runner_, "p1", "terminal"));
  EXPECT_TRUE(wait_for_file(record_of("x-terminal-emulator")));
  // Not in any absolute entry: as a missing program.
  EXPECT_EQ(open_project(*runner_, "p1", "editor").error(),
            "Unable to open editor: No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(own));
}

TEST_F(OpenCommands, ProgramFailuresAnswerTheirTexts) {
  stored_project();
  EXPECT_EQ(open_project(*runner_, "p1", "editor").error(),
            "Unable to open editor: No such file or directory (os error 2)");
  fake_program("code", "exit 3");
  EXPECT_EQ(open_project(*runner_, "p1", "editor").error(),
            "editor returned an error. Ensure it is installed and on PATH.");
  fake_program("x-terminal-emulator", "kill -TERM $$");
  EXPECT_EQ(open_project(*runner_, "p1", "terminal").error(),
            "terminal returned an error. Ensure it is installed and on PATH.");
}

// A Linux terminal stays until its window is closed: after a short wait it
// counts as opened, and it is reaped once it ends. The fake stays until the
// test closes it, so the open is answered while it is surely still there.
TEST_F(OpenCommands, TerminalThatStaysOpenCountsAsOpenedAndIsReapedLater) {
  stored_project();
  const auto pid_file = root_ / "terminal.pid";
  const auto closed = root_ / "terminal.closed";
  fake_program("x-terminal-emulator", "echo $$ > '" + pid_file.string() + ".tmp'; /bin/mv '" +
                                          pid_file.string() + ".tmp' '" + pid_file.string() +
                                          "'; while [ ! -e '" + closed.string() +
                                          "' ]; do /bin/sleep 0.01; done");
  auto opened = std::async(std::launch::async, [&] { return open_project(*runner_, "p1", "terminal"); });
  const bool answered = opened.wait_for(60s) == std::future_status::ready;
  auto pid_text = wait_for_file(pid_file);
  const bool still_open = pid_text && ::kill(std::stoi(*pid_text), 0) == 0;
  testing::write_file(closed, "");
  EXPECT_TRUE(answered) << "the open waited for the terminal to be closed";
  EXPECT_TRUE(still_open) << "the terminal was not open when the open was answered";
  ASSERT_TRUE(opened.get());
  ASSERT_TRUE(pid_text);
  const pid_t pid = std::stoi(*pid_text);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(::kill(pid, 0), 0) << "the ended terminal was never reaped";
}

TEST_F(OpenCommands, RepositoryOpensTheStoredRemoteByTheUrlRules) {
  stored_project("https://Git.Example.com/team/site");
  recording_program("xdg-open");
  ASSERT_TRUE(open_project(*runner_, "p1", "repository"));
  EXPECT_EQ(arguments_of("xdg-open"), "https://git.example.com/team/site\n");

  models::Project without = project("p2", make_folder("plain"));
  ASSERT_TRUE(storage_->save_project(without));
  EXPECT_EQ(open_project(*runner_, "p2", "repository").error(), support::kInvalidUrl);
}

TEST_F(OpenCommands, ProjectAndFolderAreCheckedBeforeTheTarget) {
  const models::Project project = stored_project("https://example.com/");
  recording_program("x-terminal-emulator");
  EXPECT_EQ(open_project(*runner_, "p9", "Terminal").error(), kProjectNotRegistered);
  EXPECT_EQ(open_project(*runner_, "p1", "Terminal").error(), kUnknownOpenTarget);

  std::filesystem::remove_all(project.path);
  for (const char* target : {"terminal", "editor", "repository", "Terminal"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(open_project(*runner_, "p1", target).error(),
              "Cannot access directory: No such file or directory (os error 2)");
  }
  EXPECT_FALSE(std::filesystem::exists(record_of("x-terminal-emulator")));
}

}  // namespace
}  // namespace torvane::app
