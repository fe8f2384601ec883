/*
 * Tests JSON quoting, which URIs count as the interface's own origin, and how the bridge script
 * takes its token.
 */
#include "shell/json_text.hpp"

#include <gtest/gtest.h>

#include "shell/bridge_script.hpp"
#include "shell/config.hpp"

namespace torvane::shell {
namespace {

TEST(QuoteJson, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(quote_json(""), R"("")");
  EXPECT_EQ(quote_json("/home/é/My \"Code\"\\x"), R"("/home/é/My \"Code\"\\x")");
  EXPECT_EQ(quote_json(std::string("a\nb\tc\x01\x1f", 7)), R"("a\nb\tc\u0001\u001f")");
}

TEST(OwnOrigin, OnlyTheInterfacesOwnPagesCount) {
  EXPECT_TRUE(is_own_origin("app://localhost/index.html"));
  EXPECT_TRUE(is_own_origin("app://localhost/"));
  // Refused are a bare origin without a slash, a longer host, user info, a port, another host or
  // scheme, the origin inside another URL's path, and empty.
  for (const char* uri : {"app://localhost", "app://localhost.evil/", "app://localhost@evil/",
                          "app://localhost:8080/", "app://other/", "http://localhost/",
                          "https://example.com/app://localhost/", "about:blank", ""}) {
    EXPECT_FALSE(is_own_origin(uri)) << uri;
  }
}

TEST(BridgeScript, CarriesTheTokenInPlaceAndRefusesOneThatCouldLeaveItsString) {
  const std::string token = "0f4e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b";
  const std::string script = bridge_script(token);
  EXPECT_NE(script.find("const token = \"" + token + "\";"), std::string::npos);
  EXPECT_EQ(script.find(kTokenPlaceholder), std::string::npos);
  // Each holds a quote, backslash, tag end, space or newline.
  for (const char* bad : {"a\"b", "a\\b", "</script>", "a b", "a\nb"}) {
    EXPECT_THROW(bridge_script(bad), std::logic_error) << bad;
  }
}

}  // namespace
}  // namespace torvane::shell
