#include "support/url.hpp"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/url_encoding.hpp"

namespace torvane::support {
namespace {

// A minimal JSON reader for the shared URL test data, kept here so the URL
// tests do not depend on the project's JSON module. Unpaired surrogates in
// \u escapes become U+FFFD, as a JavaScript string does when it is handed
// to a URL parser.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  const JsonValue* find(std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // nullopt for malformed text.
  std::optional<JsonValue> document() {
    JsonValue value = read_value();
    skip_space();
    if (!ok_ || position_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\n' ||
                                        text_[position_] == '\r' || text_[position_] == '\t')) {
      ++position_;
    }
  }

  bool consume(char c) {
    skip_space();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  bool consume_word(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }

  JsonValue read_value() {
    JsonValue value;
    skip_space();
    if (position_ >= text_.size()) {
      ok_ = false;
      return value;
    }
    const char c = text_[position_];
    if (c == '{') {
      value.kind = JsonValue::Kind::kObject;
      ++position_;
      if (consume('}')) return value;
      do {
        skip_space();
        std::string key = read_string();
        if (!consume(':')) ok_ = false;
        value.members.emplace_back(std::move(key), read_value());
      } while (ok_ && consume(','));
      if (!consume('}')) ok_ = false;
    } else if (c == '[') {
      value.kind = JsonValue::Kind::kArray;
      ++position_;
      if (consume(']')) return value;
      do {
        value.items.push_back(read_value());
      } while (ok_ && consume(','));
      if (!consume(']')) ok_ = false;
    } else if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      value.text = read_string();
    } else if (consume_word("true") || consume_word("false")) {
      value.kind = JsonValue::Kind::kBool;
      value.boolean = c == 't';
    } else if (consume_word("null")) {
      value.kind = JsonValue::Kind::kNull;
    } else {
      value.kind = JsonValue::Kind::kNumber;
      const std::size_t start = position_;
      while (position_ < text_.size() &&
             std::string_view("+-.0123456789eE").find(text_[position_]) != std::string_view::npos) {
        ++position_;
      }
      if (position_ == start) ok_ = false;
      value.text = std::string(text_.substr(start, position_ - start));
    }
    return value;
  }

  std::optional<char32_t> read_hex4() {
    if (position_ + 4 > text_.size()) return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      if (!url_detail::is_ascii_hex_digit(static_cast<unsigned char>(c))) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(url_detail::hex_value(static_cast<unsigned char>(c)));
    }
    return unit;
  }

  std::string read_string() {
    std::string out;
    if (position_ >= text_.size() || text_[position_] != '"') {
      ok_ = false;
      return out;
    }
    ++position_;
    while (ok_) {
      if (position_ >= text_.size()) {
        ok_ = false;
        break;
      }
      const char c = text_[position_++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (position_ >= text_.size()) {
        ok_ = false;
        break;
      }
      const char escape = text_[position_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          const auto unit = read_hex4();
          if (!unit) {
            ok_ = false;
            break;
          }
          char32_t code_point = *unit;
          if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(position_, 2) == "\\u") {
            const std::size_t before = position_;
            position_ += 2;
            const auto low = read_hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              position_ = before;  // not a pair: the next escape stands alone
            }
          }
          if (code_point >= 0xD800 && code_point <= 0xDFFF) code_point = 0xFFFD;
          url_detail::append_utf8(out, code_point);
          break;
        }
        default:
          ok_ = false;
      }
    }
    return out;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (url_detail::ascii_lower(static_cast<unsigned char>(text[i])) !=
        static_cast<unsigned char>(lower_prefix[i])) {
      return false;
    }
  }
  return true;
}

// Whether text names an http or https URL, read the way the parser reads its
// input (leading controls and spaces dropped, tabs and newlines ignored).
bool names_http(std::string_view text) {
  std::string cleaned;
  bool leading = true;
  for (char c : text) {
    if (leading && static_cast<unsigned char>(c) <= 0x20) continue;
    leading = false;
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return starts_with_ascii_case_insensitive(cleaned, "http:") ||
         starts_with_ascii_case_insensitive(cleaned, "https:");
}

// The URL as the JavaScript URL object's getters show it.
struct Components {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

Components components(const Url& url) {
  Components out;
  out.href = url.href();
  out.protocol = url.scheme + ":";
  out.username = url.username;
  out.password = url.password;
  out.hostname = url.host.value_or("");
  out.port = url.port ? std::to_string(*url.port) : "";
  out.host = out.hostname + (url.port ? ":" + out.port : "");
  out.pathname = url.pathname();
  out.search = url.query && !url.query->empty() ? "?" + *url.query : "";
  out.hash = url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
  return out;
}

Result<Url> parse_with_base(const std::string& input, const JsonValue* base) {
  if (base == nullptr || base->kind != JsonValue::Kind::kString) return parse_url(input);
  const auto parsed_base = parse_url(base->text);
  if (!parsed_base) return parsed_base;
  return parse_url(input, *parsed_base);
}

TEST(UrlTestData, HttpAndHttpsCasesGiveTheExpectedUrlOrFailure) {
  const std::string text = read_file(TORVANE_SOURCE_DIR "/tests/data/urltestdata.json");
  ASSERT_FALSE(text.empty()) << "test data missing";
  const auto document = JsonReader(text).document();
  ASSERT_TRUE(document.has_value()) << "test data is not valid JSON";
  ASSERT_EQ(document->kind, JsonValue::Kind::kArray);

  for (const JsonValue& entry : document->items) {
    if (entry.kind != JsonValue::Kind::kObject) continue;  // a comment
    const JsonValue* input = entry.find("input");
    const JsonValue* base = entry.find("base");
    ASSERT_NE(input, nullptr);
    const bool base_is_http = base != nullptr && base->kind == JsonValue::Kind::kString &&
                              names_http(base->text);
    SCOPED_TRACE("input <" + input->text + "> base <" +
                 (base != nullptr && base->kind == JsonValue::Kind::kString ? base->text : "null") +
                 ">");

    const JsonValue* failure = entry.find("failure");
    if (failure != nullptr && failure->boolean) {
      if (names_http(input->text) || base_is_http) {
        const auto parsed = parse_with_base(input->text, base);
        EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->href();
      }
      continue;
    }

    const JsonValue* protocol = entry.find("protocol");
    ASSERT_NE(protocol, nullptr);
    if (protocol->text != "http:" && protocol->text != "https:") continue;
    const auto parsed = parse_with_base(input->text, base);
    ASSERT_TRUE(parsed.has_value()) << "expected " << entry.find("href")->text;
    const Components got = components(*parsed);
    const auto expect = [&](const char* key, const std::string& actual) {
      const JsonValue* expected = entry.find(key);
      ASSERT_NE(expected, nullptr) << key;
      EXPECT_EQ(actual, expected->text) << key;
    };
    expect("href", got.href);
    expect("protocol", got.protocol);
    expect("username", got.username);
    expect("password", got.password);
    expect("host", got.host);
    expect("hostname", got.hostname);
    expect("port", got.port);
    expect("pathname", got.pathname);
    expect("search", got.search);
    expect("hash", got.hash);
  }
}

// The forms git remotes and opened addresses take, with the parts their
// callers read.
struct RemoteCase {
  const char* input;
  const char* href;
  const char* scheme;
  const char* username;
  const char* password;
  const char* host;
  std::optional<std::uint16_t> port;
};

TEST(Url, ReadsTheFormsOfRemotesAndOpenedAddresses) {
  const RemoteCase cases[] = {
      {"https://user:pass@host/x", "https://user:pass@host/x", "https", "user", "pass", "host", {}},
      {"http://host:8080/a", "http://host:8080/a", "http", "", "", "host", 8080},
      {"HTTP://Host/Path", "http://host/Path", "http", "", "", "host", {}},
      {"HTTPS://EXAMPLE.COM", "https://example.com/", "https", "", "", "example.com", {}},
      {"https://host:443/x", "https://host/x", "https", "", "", "host", {}},
      {"https://:secret@host/", "https://:secret@host/", "https", "", "secret", "host", {}},
      {"https://user@host", "https://user@host/", "https", "user", "", "host", {}},
      {"  https://host/o/r.git\n", "https://host/o/r.git", "https", "", "", "host", {}},
      {"https://B\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/", "https", "", "",
       "xn--bcher-kva.example", {}},
      {"ssh://git@host/o/r.git", "ssh://git@host/o/r.git", "ssh", "git", "", "host", {}},
      {"ftp://host/f", "ftp://host/f", "ftp", "", "", "host", {}},
      {"file:///tmp/repo", "file:///tmp/repo", "file", "", "", "", {}},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->username, c.username);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
  }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* input :
       {"git@host:owner/repo.git", "/home/user/repo", "repo", "", "https://", "http://:80/",
        "https://user@/", "https://host:65536/", "https://ho st/", "https://[::1/",
        "https://999999999999/", "https://xn--/"}) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error(), kInvalidUrl);
  }
}

TEST(Url, ClearedCredentialsQueryAndFragmentLeaveAValidUrl) {
  auto url = parse_url("https://user:pass@host/o/r.git?ref=x#top");
  ASSERT_TRUE(url.has_value());
  url->username.clear();
  url->password.clear();
  url->query.reset();
  url->fragment.reset();
  EXPECT_EQ(url->href(), "https://host/o/r.git");
  const auto again = parse_url(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), url->href());
}

TEST(Url, InvalidUtf8CountsAsReplacementCharacters) {
  const auto in_path = parse_url("https://host/a\xC3?b\xFF");
  ASSERT_TRUE(in_path.has_value());
  EXPECT_EQ(in_path->href(), "https://host/a%EF%BF%BD?b%EF%BF%BD");
  // U+FFFD is not allowed in a host name.
  EXPECT_FALSE(parse_url("https://ho\xFFst/").has_value());
}

TEST(Url, ResolvesRelativeReferencesAgainstABase) {
  const auto base = parse_url("https://user@host:8443/a/b/c?q#f");
  ASSERT_TRUE(base.has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"d", "https://user@host:8443/a/b/d"},
      {"../d", "https://user@host:8443/a/d"},
      {"/d", "https://user@host:8443/d"},
      {"?x", "https://user@host:8443/a/b/c?x"},
      {"#g", "https://user@host:8443/a/b/c?q#g"},
      {"//other/x", "https://other/x"},
      {"\\\\other\\x", "https://other/x"},
      {"http://other", "http://other/"},
  };
  for (const auto& [input, href] : cases) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input, *base);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), href);
  }
}

}  // namespace
}  // namespace torvane::support
