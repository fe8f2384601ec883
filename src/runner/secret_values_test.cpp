#include "runner/secret_values.hpp"

#include <gtest/gtest.h>

#include "runner/output_chunker.hpp"
#include "runner/secrets.hpp"

namespace torvane::runner {
namespace {

using Values = std::vector<std::string>;

TEST(SecretValues, FlagsAndValuesTooShortAreNotSecrets) {
  struct Case {
    const char* value;
    bool plain;
  };
  const Case cases[] = {
      {"", true},       {"1", true},      {"100", true},     {"abc", true},
      {"true", true},   {"TRUE", true},   {"False", true},   {"yes", true},
      {"No", true},     {"ON", true},     {"off", true},     {"oFF", true},
      // Three characters, six bytes: counted in characters.
      {"\xC3\xB1\xC3\xB1\xC3\xB1", true},
      // Blanks around a value do not count.
      {"    ", true},   {" on ", true},   {"\tTrue\r\n", true}, {" 1234 ", false},
      {"1234", false},  {"truee", false}, {"yes!", false},
      {"\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1", false},
      {"enabled", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_value(c.value), c.plain) << c.value;
}

TEST(SecretValues, ASecretValueBringsItselfItsLinesAndItsUrlPassword) {
  struct Case {
    const char* name;
    std::string value;
    Values secrets;
  };
  const std::string pem =
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n  QyNTUxOQAAACDx9\n"
      "-----END OPENSSH PRIVATE KEY-----\n";
  const Case cases[] = {
      {"one line", "s3cr3t-value", {"s3cr3t-value"}},
      {"a flag", "true", {}},
      {"a key, line by line, each without its blanks", pem,
       {pem, "-----BEGIN OPENSSH PRIVATE KEY-----", "b3BlbnNzaC1rZXktdjEAAAAA", "QyNTUxOQAAACDx9",
        "-----END OPENSSH PRIVATE KEY-----"}},
      {"CRLF line ends", "line-one-x\r\nline-two-y\r\n",
       {"line-one-x\r\nline-two-y\r\n", "line-one-x", "line-two-y"}},
      {"short lines are not secrets", "abcdef\nab\n\n", {"abcdef\nab\n\n", "abcdef"}},
      {"a URL with credentials", "postgres://root:pw-x4@localhost/n8n",
       {"postgres://root:pw-x4@localhost/n8n", "pw-x4"}},
  };
  for (const Case& c : cases) {
    Values out;
    add_secret_value(out, c.value);
    EXPECT_EQ(out, c.secrets) << c.name;
  }
}

TEST(SecretValues, AUrlsPasswordIsFoundAsWrittenAndDecoded) {
  struct Case {
    const char* value;
    Values secrets;
  };
  const Case cases[] = {
      {"postgres://root:pw-x4@localhost/n8n", {"pw-x4"}},
      {"redis://:sekrit-9@cache:6379/0", {"sekrit-9"}},
      {"https://deploy:p%40ss-w0rd@example.com/", {"p%40ss-w0rd", "p@ss-w0rd"}},
      {"HTTPS://u:p w-9x@example.com", {"p%20w-9x", "p w-9x"}},
      // The last "@" ends the credentials, the first ":" starts the password.
      {"amqp://user:a:b@c-1@queue/", {"a%3Ab%40c-1", "a:b@c-1"}},
      {"postgres://root@localhost/n8n", {}},
      {"postgres://root:abc@localhost/n8n", {}},  // too short
      {"http://example.com/a:long-enough@b", {}},  // "@" in the path
      {"mailto:someone:not-a-password@example.com", {}},
      {"user:pass-1234@host", {}},
      {"see http://u:in-text-9@host", {}},  // the value is no URL
      {"", {}},
  };
  for (const Case& c : cases) {
    Values out;
    add_url_password(out, c.value);
    EXPECT_EQ(out, c.secrets) << c.value;
  }
}

// Output arrives in chunks that are not lines: a re-indented key with CRLF
// line ends, cut at every byte, never shows a line of it.
TEST(SecretValues, AKeyPrintedAgainLineByLineStaysRedactedAtEveryChunkBoundary) {
  const std::string key =
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQAAACDx9\n"
      "-----END OPENSSH PRIVATE KEY-----";
  Values collected;
  add_secret_value(collected, key);
  const Secrets secrets = order_secrets(collected);
  const std::string printed =
      "key:\r\n  -----BEGIN OPENSSH PRIVATE KEY-----\r\n  b3BlbnNzaC1rZXktdjEAAAAA\r\n"
      "  QyNTUxOQAAACDx9\r\n  -----END OPENSSH PRIVATE KEY-----\r\ndone\r\n";
  const std::string expected =
      "key:\r\n  [REDACTED]\r\n  [REDACTED]\r\n  [REDACTED]\r\n  [REDACTED]\r\ndone\r\n";
  for (std::size_t cut = 0; cut <= printed.size(); ++cut) {
    OutputChunker chunker(secrets, false);
    std::string shown;
    if (auto chunk = chunker.feed(printed.substr(0, cut))) shown += *chunk;
    if (auto chunk = chunker.feed(printed.substr(cut))) shown += *chunk;
    if (auto rest = chunker.finish()) shown += *rest;
    EXPECT_EQ(shown, expected) << "cut at " << cut;
  }
  EXPECT_EQ(redact(key, secrets), "[REDACTED]");
}

}  // namespace
}  // namespace torvane::runner
