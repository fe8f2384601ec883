/*
 * Tests how an unsuccessful run is classified. Each case builds a Run, mostly through failed_with,
 * calls failure once, and compares either the whole Failure or its category and evidence. Together
 * the cases pin down the order in which output patterns are tried, matching that ignores letter
 * case under full lower-casing, how output is split into lines, and how evidence is cut. They also
 * cover the fixed result for each final status with its exit-and-signal evidence, and the
 * dash-style missing command and ssh refusal shapes set against look-alike text. No state is
 * shared between tests: every Run is built fresh.
 */
#include "execution/failure.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace torvane::models::literals;

namespace torvane::execution {
namespace {

// Builds the usual subject: status "failed", the given output, exit code 1 and details.signal left
// at its default. A run that matches no pattern therefore falls back to the evidence "Exit code:
// Some(1); signal: None", as the unknown rows in the ssh test expect.
models::Run failed_with(std::string output) {
  models::Run run;
  run.status = "failed"_status;
  run.output = std::move(output);
  run.exit_code = 1;
  return run;
}

// One expected classification: the output fed in, then the four Failure fields in the order the
// brace initialiser of Failure takes them below.
struct PatternCase {
  std::string output;
  std::string category;
  std::string summary;
  std::string evidence;
  std::string next_step;
};

// One row per pattern, each written in a case other than the pattern's.
TEST(Failure, ClassifiesFailedOutputByTheFirstPatternInTableOrder) {
  // Each output differs in letter case from its pattern and mostly ends in a line feed. A pass
  // therefore shows both that matching folds case and that the evidence is the matched line
  // exactly as written, minus its line feed.
  const std::vector<PatternCase> cases = {
      {"sh: ./run.sh: Permission Denied\n", "permission_denied", "Likely cause: Permission denied",
       "sh: ./run.sh: Permission Denied", "Check filesystem or executable permissions."},
      {"zsh: COMMAND NOT FOUND: pnpm", "missing_executable", "Likely cause: Executable not found",
       "zsh: COMMAND NOT FOUND: pnpm", "Install the required tool and check PATH."},
      {"fatal: Could not resolve host: github.com\n", "network", "Likely cause: Host lookup failed",
       "fatal: Could not resolve host: github.com", "Check the hostname and network connection."},
      {"connect ECONNREFUSED: Connection refused\n", "network", "Likely cause: Connection refused",
       "connect ECONNREFUSED: Connection refused", "Check that the target service is available."},
      {"HTTP 401 UNAUTHORIZED\n", "authentication", "Likely cause: Authentication was rejected",
       "HTTP 401 UNAUTHORIZED", "Check the provider's login context and permissions."},
      {"remote: Authentication Failed for repo\n", "authentication",
       "Likely cause: Authentication failed", "remote: Authentication Failed for repo",
       "Refresh provider authentication."},
      {"error[E0425]: cannot find value `x`\n", "compilation", "Likely cause: Rust compiler diagnostic",
       "error[E0425]: cannot find value `x`",
       "Open the first compiler diagnostic and inspect the referenced file."},
      {"src/a.ts(1,1): error TS2304: Cannot find name\n", "compilation",
       "Likely cause: TypeScript compiler diagnostic", "src/a.ts(1,1): error TS2304: Cannot find name",
       "Inspect the referenced TypeScript diagnostic."},
      {"test result: FAILED. 1 passed; 2 failed\n", "test", "Likely cause: Tests reported failure",
       "test result: FAILED. 1 passed; 2 failed", "Inspect the failing test and its assertion."},
      {"Error: Cannot find module 'left-pad'\n", "missing_dependency",
       "Likely cause: Module could not be resolved", "Error: Cannot find module 'left-pad'",
       "Check dependency installation and the referenced module path."},
  };
  for (const auto& c : cases) {
    const models::Failure got = failure(failed_with(c.output));
    // Streaming c.output names the failing row, since the loop would otherwise report only the two
    // compared values.
    EXPECT_EQ(got, (models::Failure{c.category, c.summary, c.evidence, c.next_step})) << c.output;
  }
}

// What Node's ES-module loader and Python print for a package that is not
// installed, as they print it: the line naming the package is the evidence.
TEST(Failure, AMissingPackageOfEachLoaderIsAMissingDependency) {
  // Shared by every missing-dependency row below; only the evidence differs from one loader to the
  // next.
  const std::string summary = "Likely cause: Module could not be resolved";
  const std::string next = "Check dependency installation and the referenced module path.";
  // The Node row shows that the evidence is the one line holding the pattern, not the first line
  // of the output: four [stderr] lines go in, and the third, carrying its stream prefix, comes
  // out.
  const std::vector<PatternCase> cases = {
      {"[stderr] node:internal/modules/esm/resolve:873\n"
       "[stderr]   throw new ERR_MODULE_NOT_FOUND(packageName, fileURLToPath(base), null);\n"
       "[stderr] Error [ERR_MODULE_NOT_FOUND]: Cannot find package 'picocolors' imported from "
       "/srv/app/scripts/build.mjs\n"
       "[stderr]   code: 'ERR_MODULE_NOT_FOUND'\n",
       "missing_dependency", summary,
       "[stderr] Error [ERR_MODULE_NOT_FOUND]: Cannot find package 'picocolors' imported from "
       "/srv/app/scripts/build.mjs",
       next},
      {"[stderr] Traceback (most recent call last):\n"
       "[stderr]   File \"/srv/app/app.py\", line 1, in <module>\n"
       "[stderr]     from flask import Flask\n"
       "[stderr] ModuleNotFoundError: No module named 'flask'\n",
       "missing_dependency", summary, "[stderr] ModuleNotFoundError: No module named 'flask'", next},
      {"/usr/bin/python3: No module named pytest\n", "missing_dependency", summary,
       "/usr/bin/python3: No module named pytest", next},
      // A cause higher in the table still comes first.
      {"ModuleNotFoundError: No module named 'x'\nbash: pip: command not found\n",
       "missing_executable", "Likely cause: Executable not found", "bash: pip: command not found",
       "Install the required tool and check PATH."},
  };
  for (const auto& c : cases) {
    const models::Failure got = failure(failed_with(c.output));
    EXPECT_EQ(got, (models::Failure{c.category, c.summary, c.evidence, c.next_step})) << c.output;
  }
}

// Each output holds two patterns, with the cause listed later in the table written first. The
// result follows the table: permission_denied beats a missing executable on the line before it.
TEST(Failure, TableOrderDecidesNotPositionInTheOutput) {
  const auto got = failure(failed_with(
      "step 1\nbash: foo: command not found\n[stderr] open: PERMISSION DENIED here\r\nmore\n"));
  EXPECT_EQ(got.category, "permission_denied");
  EXPECT_EQ(got.summary, "Likely cause: Permission denied");
  // As written, with its stream prefix, without the CR before the line feed.
  EXPECT_EQ(got.evidence, "[stderr] open: PERMISSION DENIED here");

  // Both lines fit an authentication row. The rejection row comes earlier in the table, so it wins
  // and takes the second line as evidence.
  const auto auth = failure(failed_with("authentication failed\nToken unAuthorized\n"));
  EXPECT_EQ(auth.summary, "Likely cause: Authentication was rejected");
  EXPECT_EQ(auth.evidence, "Token unAuthorized");
}

TEST(Failure, UsesFullLowerCaseMapping) {
  // İ lower-cases to i + U+0307, so this does not spell the pattern.
  const auto dotted = failure(failed_with("PERM\xC4\xB0SS\xC4\xB0ON DEN\xC4\xB0" "ED"));
  // With no row matched, the category falls back to unknown, as for any failed run whose output
  // says nothing known.
  EXPECT_EQ(dotted.category, "unknown");
  // Non-ASCII capitals lower-case too: Σ and É before a match do not hide it.
  const auto greek = failure(failed_with("\xCE\xA3\xC3\x89 COMMAND NOT FOUND"));
  EXPECT_EQ(greek.category, "missing_executable");
  // The evidence is the original line, capitals included, not its lower-cased copy.
  EXPECT_EQ(greek.evidence, "\xCE\xA3\xC3\x89 COMMAND NOT FOUND");
}

TEST(Failure, EvidenceIsCutToAThousandScalarValues) {
  // The loop stops at exactly 5000 bytes: 18 one-byte characters plus 2491 two-byte ones, which is
  // 2509 scalar values, far over the limit.
  std::string line = "permission denied ";
  while (line.size() < 5000) line += "\xC3\xA9";  // two bytes each
  // The line feed and the extra line keep the whole output from being mistaken for the matched
  // line; the expected text is a cut of the first line only.
  const auto got = failure(failed_with(line + "\nnext"));
  // A cut at 1000 scalar values keeps the 18 ASCII characters and 982 two-byte ones, 18 + 2 × 982
  // = 1982 bytes. A cut at 1000 bytes would keep only 491 of the two-byte characters and fail
  // here.
  const std::string expected = line.substr(0, 18 + 2 * 982);
  EXPECT_EQ(got.evidence, expected);
}

TEST(Failure, LastLineWithoutLineFeedIsALine) {
  // The command sits after the last line feed with nothing after it, and is still matched as a
  // line.
  EXPECT_EQ(failure(failed_with("ok\nnpm: command not found")).evidence, "npm: command not found");
  // A carriage return counts as an end of line only before a line feed.
  EXPECT_EQ(failure(failed_with("npm: command not found\r")).evidence, "npm: command not found\r");
}

// Status decides first: interrupted, timed_out and cancelled each get a fixed category, summary
// and next step. Every other status gets the unknown texts unless a failed run's output matches a
// pattern. The evidence then prints the exit code and signal each as Some(n) or None.
TEST(Failure, StatusTableAndExitEvidence) {
  struct Case {
    models::Status status;
    std::optional<std::int32_t> exit_code;
    std::optional<std::int32_t> signal;
    models::Failure expected;
  };
  const std::string unknown_summary =
      "Execution failed. The exact cause could not be determined from the available output.";
  const std::string unknown_next = "Inspect output and exit status; verify side effects before retrying.";
  // Worked case: timed_out with signal 15 and no exit code gives "Exit code: None; signal:
  // Some(15)", and exit -1 prints signed as Some(-1). The row built from the text "Failed" and the
  // running row both end on the unknown texts.
  const std::vector<Case> cases = {
      {"interrupted"_status, std::nullopt, std::nullopt,
       {"unexpected_termination", "Execution was interrupted; completion could not be confirmed.",
        "Exit code: None; signal: None", "Check external processes and side effects before retrying."}},
      {"timed_out"_status, std::nullopt, 15,
       {"timeout", "Execution exceeded its configured timeout.", "Exit code: None; signal: Some(15)",
        "Inspect partial output before increasing the timeout or retrying."}},
      {"cancelled"_status, 0, std::nullopt,
       {"user_cancellation", "Execution was cancelled.", "Exit code: Some(0); signal: None",
        "Check partial side effects and backups before retrying."}},
      {"failed"_status, 1, std::nullopt,
       {"unknown", unknown_summary, "Exit code: Some(1); signal: None", unknown_next}},
      {"failed"_status, std::nullopt, 9,
       {"unknown", unknown_summary, "Exit code: None; signal: Some(9)", unknown_next}},
      {models::Status::from_text("Failed"), -1, std::nullopt,
       {"unknown", unknown_summary, "Exit code: Some(-1); signal: None", unknown_next}},
      {"running"_status, std::nullopt, std::nullopt,
       {"unknown", unknown_summary, "Exit code: None; signal: None", unknown_next}},
  };
  for (const auto& c : cases) {
    models::Run run;
    run.status = c.status;
    // Patterns apply only to "failed": this output must not decide the others.
    run.output = c.status == "failed"_status ? "all fine\n" : "permission denied\n";
    run.exit_code = c.exit_code;
    run.details.signal = c.signal;
    EXPECT_EQ(failure(run), c.expected) << c.status;
  }
}

// bash says "command not found"; dash, Debian's /bin/sh, says
// "sh: 1: eslint: not found" and exits 127. Both are a missing executable.
TEST(Failure, RecognisesAMissingCommandInEitherShellsWording) {
  // The dash wording is "<shell>: <number>: <command>: not found" at the end of a line, matched in
  // any letter case and at any exit code. Exit 127 alone also counts as a missing executable, with
  // the exit text as evidence.
  struct Case {
    std::string output;
    std::optional<std::int32_t> exit_code;
    std::string category;
    std::string evidence;
  };
  // The false-friend rows fix what must not count, one of them even having a number field and a
  // trailing "not found". Each stays unknown with the exit text as evidence.
  const std::vector<Case> cases = {
      {"> lint\n> eslint .\n\n[stderr] sh: 1: eslint: not found\n", 127, "missing_executable",
       "[stderr] sh: 1: eslint: not found"},
      {"/bin/sh: 12: ./node_modules/.bin/tsc: not found\r\n", 127, "missing_executable",
       "/bin/sh: 12: ./node_modules/.bin/tsc: not found"},
      {"dash: 3: Vite: Not Found", 2, "missing_executable", "dash: 3: Vite: Not Found"},
      {"sh: line 1: eslint: command not found\n", 127, "missing_executable",
       "sh: line 1: eslint: command not found"},
      // Nothing in the output, but the shell's own status for it.
      {"> lint\n> eslint .\n", 127, "missing_executable", "Exit code: Some(127); signal: None"},
      // False friends: "not found" in ordinary output.
      {"error: file not found: config.json\n", 1, "unknown", "Exit code: Some(1); signal: None"},
      {"GET /api: 404: page: not found\n", 1, "unknown", "Exit code: Some(1); signal: None"},
      {"sh: 1: eslint: not found, falling back\n", 2, "unknown",
       "Exit code: Some(2); signal: None"},
  };
  for (const auto& c : cases) {
    models::Run run = failed_with(c.output);
    run.exit_code = c.exit_code;
    const models::Failure got = failure(run);
    EXPECT_EQ(got.category, c.category) << c.output;
    EXPECT_EQ(got.evidence, c.evidence) << c.output;
    // Summary and next step are checked only for the missing-executable rows;
    // StatusTableAndExitEvidence covers the unknown texts.
    if (c.category == "missing_executable") {
      EXPECT_EQ(got.summary, "Likely cause: Executable not found");
      EXPECT_EQ(got.next_step, "Install the required tool and check PATH.");
    }
  }

  // Earlier rows still come first, and the shape counts only in a failed run.
  EXPECT_EQ(failure(failed_with("sh: 1: x: not found\ncp: Permission denied\n")).category,
            "permission_denied");
  // Even with a dash-shaped line, the success run gets no pattern match and the cancelled run,
  // given exit 127, keeps its fixed texts, so neither becomes missing_executable.
  for (const models::RunStatus status : {"success"_status, "cancelled"_status}) {
    models::Run run = failed_with("warning: file not found\nsh: 1: eslint: not found\n");
    run.status = status;
    run.exit_code = status == "success"_status ? 0 : 127;
    EXPECT_NE(failure(run).category, "missing_executable") << status;
  }
}

// git over ssh without a usable key or with a changed host key: the cause is
// authentication, though the first message reads "Permission denied".
// Neighbouring texts keep the rows they had.
TEST(Failure, SshRefusalsAreAuthenticationAndTheirNeighboursKeepTheirRows) {
  // Only the refusal shape ssh prints, a closed parenthesised list of method names such as
  // (publickey,password), or the words "Host key verification failed", turns these lines into
  // authentication. The neighbour rows show near shapes that stay where they were.
  struct Case {
    std::string output;
    std::string category;
    std::string evidence;
  };
  // The lines git adds after an ssh failure, appended to several rows to show that they neither
  // match a row nor displace the earlier evidence.
  const std::string kPleaseCheck =
      "fatal: Could not read from remote repository.\n\n"
      "Please make sure you have the correct access rights\nand the repository exists.\n";
  const std::vector<Case> cases = {
      {"[stderr] git@github.com: Permission denied (publickey).\n" + kPleaseCheck, "authentication",
       "[stderr] git@github.com: Permission denied (publickey)."},
      {"deploy@10.0.0.5: Permission denied (publickey,password).\r\n", "authentication",
       "deploy@10.0.0.5: Permission denied (publickey,password)."},
      {"Permission denied (publickey,gssapi-keyex,gssapi-with-mic,keyboard-interactive,hostbased).",
       "authentication",
       "Permission denied (publickey,gssapi-keyex,gssapi-with-mic,keyboard-interactive,hostbased)."},
      {"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\nHost key verification failed.\n" +
           kPleaseCheck,
       "authentication", "Host key verification failed."},
      // The ssh line decides wherever it stands, since it is the more telling.
      {"cp: cannot create 'x': Permission denied\ngit@host: Permission denied (publickey).\n",
       "authentication", "git@host: Permission denied (publickey)."},
      // Neighbours: file permissions stay file permissions.
      {"bash: ./deploy.sh: Permission denied\n", "permission_denied",
       "bash: ./deploy.sh: Permission denied"},
      {"Error: Permission denied (os error 13)\n", "permission_denied",
       "Error: Permission denied (os error 13)"},
      {"open: permission denied (13)\n", "permission_denied", "open: permission denied (13)"},
      {"Permission denied (publickey, but not here)\n", "permission_denied",
       "Permission denied (publickey, but not here)"},
      {"Permission denied (publickey\n", "permission_denied", "Permission denied (publickey"},
      {"Permission denied, please try again.\n", "permission_denied",
       "Permission denied, please try again."},
      // Other ssh and git failures keep their rows.
      {"ssh: connect to host example.com port 22: Connection refused\n", "network",
       "ssh: connect to host example.com port 22: Connection refused"},
      {"ssh: Could not resolve hostname gitlab.invalid: Name or service not known\n" + kPleaseCheck,
       "network", "ssh: Could not resolve hostname gitlab.invalid: Name or service not known"},
      {"fatal: Authentication failed for 'https://example.com/a/b.git/'\n", "authentication",
       "fatal: Authentication failed for 'https://example.com/a/b.git/'"},
      {"Host key verification skipped\n", "unknown", "Exit code: Some(1); signal: None"},
  };
  for (const auto& c : cases) {
    const models::Failure got = failure(failed_with(c.output));
    EXPECT_EQ(got.category, c.category) << c.output;
    EXPECT_EQ(got.evidence, c.evidence) << c.output;
    // Rows whose evidence holds "Authentication failed" keep that row's own texts. Every other
    // authentication row here, ssh refusals and host-key failures included, shares the rejection
    // summary and next step.
    if (c.category == "authentication" && c.evidence.find("Authentication failed") == std::string::npos) {
      EXPECT_EQ(got.summary, "Likely cause: Authentication was rejected") << c.output;
      EXPECT_EQ(got.next_step, "Check the provider's login context and permissions.") << c.output;
    }
  }
}

// Empty output has no line to match, so the unknown fallback applies.
TEST(Failure, EmptyOutputIsUnknown) {
  EXPECT_EQ(failure(failed_with("")).category, "unknown");
}

}  // namespace
}  // namespace torvane::execution
