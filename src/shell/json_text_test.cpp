#include "shell/json_text.hpp"

#include <gtest/gtest.h>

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
  for (const char* uri : {"app://localhost", "app://localhost.evil/", "app://localhost@evil/",
                          "app://localhost:8080/", "app://other/", "http://localhost/",
                          "https://example.com/app://localhost/", "about:blank", ""}) {
    EXPECT_FALSE(is_own_origin(uri)) << uri;
  }
}

}  // namespace
}  // namespace torvane::shell
