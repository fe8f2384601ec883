/*
 * Tests child-name validation and resolve_bindings against variables the test sets or unsets in
 * its own environment. It checks the order of the bindings, which values join the secrets, and the
 * exact refusal for each kind of failure. All the host names start with TORVANE_BINDING_.
 */
#include "runner/bindings.hpp"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

TEST(Bindings, ChildNamesAreAsciiWordCharactersOnly) {
  for (const char* good : {"PATH", "a_b_9", "_", "X1"}) EXPECT_TRUE(is_valid_child_name(good)) << good;
  for (const char* bad : {"", "BAD-NAME", "A B", "A=B", "ÄPFEL", "$X"}) {
    EXPECT_FALSE(is_valid_child_name(bad)) << bad;
  }
}

// The input is written out of order on purpose, to show the result comes back sorted by child
// name.
TEST(Bindings, ResolvesInChildNameOrderAndCollectsNonEmptyValuesAsSecrets) {
  ::setenv("TORVANE_BINDING_LONG", "long-host-value", 1);
  ::setenv("TORVANE_BINDING_SHORT", "short", 1);
  ::setenv("TORVANE_BINDING_EMPTY", "", 1);
  auto resolved = resolve_bindings({{"B_SHORT", "TORVANE_BINDING_SHORT"},
                                    {"A_LONG", "TORVANE_BINDING_LONG"},
                                    {"C_EMPTY", "TORVANE_BINDING_EMPTY"}});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->bindings, (std::vector<Binding>{{"A_LONG", "long-host-value"},
                                                      {"B_SHORT", "short"},
                                                      {"C_EMPTY", ""}}));
  // Longest first; the empty value adds nothing.
  const auto long_at = std::ranges::find(resolved->secrets, "long-host-value");
  // The secrets also hold the process's own secret-named values, so only membership and relative
  // order are checked, not the whole list.
  const auto short_at = std::ranges::find(resolved->secrets, "short");
  ASSERT_NE(long_at, resolved->secrets.end());
  ASSERT_NE(short_at, resolved->secrets.end());
  EXPECT_LT(long_at, short_at);
  // An empty host value is bound as "" but never becomes a secret.
  EXPECT_EQ(std::ranges::find(resolved->secrets, ""), resolved->secrets.end());
}

TEST(Bindings, RefusalsNameTheProblem) {
  ::setenv("TORVANE_BINDING_SET", "value", 1);
  ::setenv("TORVANE_BINDING_BINARY", "\xff\xfe", 1);
  ::unsetenv("TORVANE_BINDING_UNSET");
  struct Case {
    std::map<std::string, std::string> env;
    Refusal refusal;
  };
  // In the last case, "A" sorts before "Z-BAD", so the unset host variable is refused before the
  // bad name is seen.
  const std::vector<Case> cases = {
      {{{"BAD-NAME", "TORVANE_BINDING_SET"}}, {"configuration", "Invalid environment variable name."}},
      {{{"", "TORVANE_BINDING_SET"}}, {"configuration", "Invalid environment variable name."}},
      {{{"OK", "TORVANE_BINDING_UNSET"}},
       {"missing_environment", "Environment variable TORVANE_BINDING_UNSET is unavailable."}},
      {{{"OK", "TORVANE_BINDING_BINARY"}},
       {"missing_environment", "Environment variable TORVANE_BINDING_BINARY is unavailable."}},
      // An "=" in a host name must not read another variable's entry.
      {{{"OK", "TORVANE_BINDING_SET=x"}},
       {"missing_environment", "Environment variable TORVANE_BINDING_SET=x is unavailable."}},
      // The first binding in child-name order decides.
      {{{"Z-BAD", "TORVANE_BINDING_SET"}, {"A", "TORVANE_BINDING_UNSET"}},
       {"missing_environment", "Environment variable TORVANE_BINDING_UNSET is unavailable."}},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_bindings(c.env);
    ASSERT_FALSE(resolved) << c.refusal.message;
    // Refusal is compared whole, both its kind and its message.
    EXPECT_EQ(resolved.error(), c.refusal);
  }
}

}  // namespace
}  // namespace torvane::runner
