/*
 * Tests the contract of the embedded asset table. The table must hold exactly four entries: the
 * page, the icon, one hashed script and one stylesheet. The page must decompress to its recorded
 * size and reference every asset under /assets/. Lookups must be exact, a stream that is cut short
 * or whose size is recorded one byte off must be refused with the corruption message, and content
 * types must follow the extension.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace torvane::shell {
namespace {

TEST(EmbeddedAssets, HoldExactlyThePageIconScriptAndStylesheet) {
  std::vector<std::string> keys;
  for (const Asset& asset : embedded_assets()) keys.emplace_back(asset.key);
  // ASSERT stops the test here, so the counts below only run on a table of the expected size.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_NE(find_asset(embedded_assets(), "/index.html"), nullptr);
  EXPECT_NE(find_asset(embedded_assets(), "/favicon.svg"), nullptr);
  int scripts = 0, styles = 0;
  for (const std::string& key : keys) {
    // Each bool adds 0 or 1, so these count the matching keys.
    scripts += key.starts_with("/assets/index-") && key.ends_with(".js");
    styles += key.starts_with("/assets/index-") && key.ends_with(".css");
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
}

TEST(EmbeddedAssets, DecompressToThePageThatNamesTheOtherAssets) {
  const Asset* page = find_asset(embedded_assets(), "/index.html");
  ASSERT_NE(page, nullptr);
  Result<std::string> html = decompress(*page);
  ASSERT_TRUE(html.has_value()) << html.error();
  EXPECT_EQ(html->size(), page->size);
  EXPECT_TRUE(html->starts_with("<!doctype html>"));
  EXPECT_NE(html->find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html->find("<title>Torvane — Local command center.</title>"), std::string::npos);
  EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
  for (const Asset& asset : embedded_assets()) {
    if (asset.key.starts_with("/assets/")) {
      // Every generated file under /assets/ must appear by its key in the page, which ties the
      // hashed names to the page that loads them.
      EXPECT_NE(html->find(std::string(asset.key)), std::string::npos) << asset.key;
    }
    EXPECT_TRUE(decompress(asset).has_value()) << asset.key;
  }
  Result<std::string> icon = decompress(*find_asset(embedded_assets(), "/favicon.svg"));
  ASSERT_TRUE(icon.has_value());
  EXPECT_NE(icon->find(R"(viewBox="0 0 64 64")"), std::string::npos);
  EXPECT_NE(icon->find("#c4f378"), std::string::npos);
}

TEST(EmbeddedAssets, LookupIsExact) {
  // Root, a missing slash, a different case, a query, a parent step and an empty key must all
  // miss.
  for (const char* key : {"/", "index.html", "/INDEX.HTML", "/index.html?x", "/../index.html", ""}) {
    EXPECT_EQ(find_asset(embedded_assets(), key), nullptr) << key;
  }
}

TEST(EmbeddedAssets, CorruptOrMisSizedStreamsAreRefused) {
  const Asset* page = find_asset(embedded_assets(), "/index.html");
  ASSERT_NE(page, nullptr);
  Asset shorter = *page;
  // Off by one in each direction; the longer case relies on the written length not matching the
  // recorded size.
  shorter.size -= 1;
  EXPECT_FALSE(decompress(shorter).has_value());
  Asset longer = *page;
  longer.size += 1;
  EXPECT_FALSE(decompress(longer).has_value());
  Asset truncated = *page;
  // Half the stream can't decode to the recorded size, and the error names the asset's key.
  truncated.compressed = truncated.compressed.first(truncated.compressed.size() / 2);
  Result<std::string> cut = decompress(truncated);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "embedded asset /index.html is corrupt");
}

TEST(ContentType, FollowsTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  for (const Case& c : {Case{"/index.html", "text/html"}, Case{"/assets/index-x.js", "text/javascript"},
                        Case{"/assets/index-x.css", "text/css"}, Case{"/favicon.svg", "image/svg+xml"},
                        Case{"/blob", "application/octet-stream"}}) {
    // "/blob" has no known extension and gets the octet-stream fallback.
    EXPECT_EQ(content_type(c.key), c.type) << c.key;
  }
}

}  // namespace
}  // namespace torvane::shell
