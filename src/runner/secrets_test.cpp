#include "runner/secrets.hpp"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

TEST(Secrets, SecretNamesAreFoundInTheUpperCasedName) {
  struct Case {
    const char* name;
    bool secret;
  };
  const Case cases[] = {
      {"GITHUB_TOKEN", true},       {"github_token", true},   {"DB_PASSWORD", true},
      {"MY_API_KEY", true},         {"SSH_PRIVATE_KEY", true}, {"AWS_CREDENTIALS", true},
      {"client_secret_x", true},    {"\xC5\xBF" "ecret", true},  // long s upper-cases to S
      {"DB_PASSWD", true},          {"GPG_PASSPHRASE", true},
      // KEY as a whole word of the name.
      {"N8N_ENCRYPTION_KEY", true}, {"AWS_SECRET_ACCESS_KEY", true}, {"KEY", true},
      {"signing.key", true},        {"KEY_ID", true},
      {"KEYBOARD_LAYOUT", false},   {"MONKEY", false},          {"TURNKEY_MODE", false},
      {"KEYS", false},              {"KEY2", false},
      {"APIKEY", false},            {"PATH", false},            {"PASS_WORD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_secret_name(c.name), c.secret) << c.name;
}

TEST(Secrets, ListsAreLongestFirstStableAndWithoutAdjacentDuplicates) {
  EXPECT_EQ(order_secrets({"bb", "a", "", "ccc", "dd", "bb", "a"}),
            (Secrets{"ccc", "bb", "dd", "bb", "a"}));
  EXPECT_EQ(order_secrets({"xy", "xy", "z"}), (Secrets{"xy", "z"}));
  EXPECT_EQ(order_secrets({}), Secrets{});
}

TEST(Secrets, KnownSecretsTakeSecretNamedVariablesAndBoundHostValues) {
  ::setenv("TORVANE_TEST_token", "tok-value-1234", 1);
  ::setenv("TORVANE_TEST_EMPTY_SECRET", "", 1);
  ::setenv("TORVANE_TEST_BOUND_A", "bound-value-a", 1);
  ::setenv("TORVANE_TEST_BOUND_EMPTY", "", 1);
  ::unsetenv("TORVANE_TEST_UNSET");
  models::Preset action;
  action.env = {{"A", "TORVANE_TEST_BOUND_A"},
                {"B", "TORVANE_TEST_UNSET"},
                {"C", "TORVANE_TEST_BOUND_EMPTY"},
                {"D", "TORVANE_TEST_token"}};
  const Secrets secrets = known_secrets(action);
  auto count = [&](std::string_view value) { return std::ranges::count(secrets, value); };
  EXPECT_EQ(count("tok-value-1234"), 1);  // collected twice, adjacent after sorting
  EXPECT_EQ(count("bound-value-a"), 1);
  EXPECT_EQ(count(""), 0);
  const auto token = std::ranges::find(secrets, "tok-value-1234");
  const auto bound = std::ranges::find(secrets, "bound-value-a");
  EXPECT_LT(token, bound);  // longer first
  for (std::size_t i = 1; i < secrets.size(); ++i) {
    EXPECT_GE(secrets[i - 1].size(), secrets[i].size());
  }
}

// Flags in the environment under secret words redact nothing; a key of the
// name and a URL's password are secrets whatever the name.
TEST(Secrets, TheEnvironmentBringsItsSecretsAndNotItsFlags) {
  const std::vector<std::pair<const char*, const char*>> variables = {
      {"TORVANE_TEST_FEATURE_TOKEN_CHECK", "1"},
      {"TORVANE_TEST_USE_PASSWORD_AUTH", "true"},
      {"TORVANE_TEST_N8N_ENCRYPTION_KEY", "super-secret-key-x2"},
      {"TORVANE_TEST_DATABASE_URL", "postgres://root:pw-x4@localhost/n8n"},
      {"TORVANE_TEST_KEYBOARD_LAYOUT", "dvorak-intl"},
  };
  for (const auto& [name, value] : variables) ::setenv(name, value, 1);
  models::Preset action;
  action.env = {{"MODE", "TORVANE_TEST_USE_PASSWORD_AUTH"}};  // a bound flag is no secret either
  const Secrets secrets = known_secrets(action);
  for (const auto& [name, value] : variables) ::unsetenv(name);

  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"version 1.2.1 ok: true, 100 files", "version 1.2.1 ok: true, 100 files"},
      {"key super-secret-key-x2.", "key [REDACTED]."},
      {"db postgres://root:pw-x4@localhost/n8n", "db postgres://root:[REDACTED]@localhost/n8n"},
      {"layout dvorak-intl", "layout dvorak-intl"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.text, secrets), c.shown) << c.text;
}

TEST(Secrets, AValueThatIsNotUtf8IsKeptAsItsBytes) {
  const std::string value = "\xFF\xFE" "plain-ascii-5d2";
  ::setenv("TORVANE_TEST_BYTES_TOKEN", value.c_str(), 1);
  ::setenv("TORVANE_TEST_\xFF_SECRET", "named-in-bytes-77", 1);
  const Secrets secrets = known_secrets(models::Preset{});
  ::unsetenv("TORVANE_TEST_BYTES_TOKEN");
  ::unsetenv("TORVANE_TEST_\xFF_SECRET");
  EXPECT_EQ(std::ranges::count(secrets, value), 1);
  EXPECT_EQ(std::ranges::count(secrets, "named-in-bytes-77"), 1);
  EXPECT_EQ(redact("v=" + value + ".", secrets), "v=[REDACTED].");
}

TEST(Secrets, RedactionReplacesEverySecretInListOrder) {
  struct Case {
    const char* text;
    Secrets secrets;
    const char* expected;
  };
  const Case cases[] = {
      {"key=abc and abc", {"abc"}, "key=[REDACTED] and [REDACTED]"},
      {"aaaa", {"aa"}, "[REDACTED][REDACTED]"},
      {"aaa", {"aa"}, "[REDACTED]a"},
      // The longer secret goes first; the shorter no longer matches inside.
      {"pass=hunter22", order_secrets({"hunter", "hunter22"}), "pass=[REDACTED]"},
      // A later secret also matches inside an earlier replacement.
      {"x-abc-x", {"abc", "RED"}, "x-[[REDACTED]ACTED]-x"},
      {"nothing here", {"", "zzz"}, "nothing here"},
      {"", {"abc"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.text, c.secrets), c.expected) << c.text;
}

}  // namespace
}  // namespace torvane::runner
