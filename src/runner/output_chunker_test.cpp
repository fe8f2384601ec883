/*
 * Checks the output chunker and its free helpers with tables of cases: chunks_of plays reads
 * through feed and finish as a pipe would and compares the chunks sent, while cut_point,
 * incomplete_tail, mark_stderr_lines and decode_chunk are called directly on single inputs.
 */
#include "runner/output_chunker.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

// Feeds each read in turn, then the end of stream; the chunks sent.
std::vector<std::string> chunks_of(const std::vector<std::string>& reads, Secrets secrets,
                                   bool is_stderr = false) {
  // A feed that holds back everything it has adds no chunk, so the expected lists hold only the
  // chunks actually sent; finish then flushes whatever is still held, such as a possible secret
  // start or a cut-off character.
  OutputChunker chunker(std::move(secrets), is_stderr);
  std::vector<std::string> sent;
  for (const auto& read : reads) {
    if (auto chunk = chunker.feed(read)) sent.push_back(*chunk);
  }
  if (auto rest = chunker.finish()) sent.push_back(*rest);
  return sent;
}

TEST(OutputChunker, CutPoints) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Secrets secrets;
    std::vector<std::string> expected;
  };
  // Three bytes of one character, so substr can split it after one or two of them.
  const std::string euro = "\xE2\x82\xAC";
  // In the case "xhuhu" with secret "huhuz", cut_point tries the longest tail first: "huhu"
  // matches the secret's first four bytes, so the cut is 1, "x" goes out and "huhu" waits until
  // finish.
  const Case cases[] = {
      {"plain reads pass through", {"one\n", "two\n"}, {}, {"one\n", "two\n"}},
      {"a secret split across reads is redacted whole",
       {"token=hun", "ter2 ok"}, {"hunter2"}, {"token=", "[REDACTED] ok"}},
      {"a secret split at every byte", {"h", "u", "n", "t", "e", "r", "2", "!"}, {"hunter2"},
       {"[REDACTED]", "!"}},
      {"a tail that begins a secret but never continues is flushed at the end",
       {"abc hunt"}, {"hunter2"}, {"abc ", "hunt"}},
      {"only the longest possible start is held", {"xhuhu"}, {"huhuz"}, {"x", "huhu"}},
      {"a three-byte character split across reads comes whole in the later chunk",
       {"price " + euro.substr(0, 1), euro.substr(1) + " ok"}, {},
       {"price ", euro + " ok"}},
      {"a character split after two bytes", {"a" + euro.substr(0, 2), euro.substr(2)}, {},
       {"a", euro}},
      {"an invalid byte inside a read becomes U+FFFD in place", {"a\xFF" "b"}, {},
       {"a\xEF\xBF\xBD" "b"}},
      {"an invalid byte before a split character does not spoil the character",
       {"\xFF" "x" + euro.substr(0, 1), euro.substr(1)}, {},
       {"\xEF\xBF\xBD" "x", euro}},
      {"a cut-off character at the very end is flushed as U+FFFD",
       {"z" + euro.substr(0, 2)}, {}, {"z", "\xEF\xBF\xBD"}},
      {"a held-back start after a complete occurrence",
       {"aaSECRETbb SE"}, {"SECRET", "SEC"}, {"aa[REDACTED]bb ", "SE"}},
      {"a one-byte secret is never held back", {"a=x", "x"}, {"x"},
       {"a=[REDACTED]", "[REDACTED]"}},
      {"a secret that is not UTF-8 is matched as bytes, also across reads",
       {"k=\xFF\xFE" "ab", "c2 \xFE"}, {"\xFF\xFE" "abc2"}, {"k=", "[REDACTED] \xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) EXPECT_EQ(chunks_of(c.reads, c.secrets), c.expected) << c.name;
}

TEST(OutputChunker, CutPointNeverLandsInsideACompleteOccurrence) {
  // The longest start of any secret decides the hold-back.
  EXPECT_EQ(cut_point("xabcab", {"abcabc", "bca"}), 1u);
  // The hold-back of "789X" would cut "5678"; the cut moves to its start,
  // where it would cut "3456", and moves again.
  EXPECT_EQ(cut_point("123456789", {"789X", "5678"}), 4u);
  // Once "3456" is a secret too, the cut at 4 lies inside it (bytes 2 to 5), so a second pass
  // moves it to 2; the next pass finds nothing spanning 2.
  EXPECT_EQ(cut_point("123456789", {"789X", "5678", "3456"}), 2u);
  // An occurrence that ends before the end needs no cut: no tail matches a secret's start, so all
  // nine bytes may go, and redaction happens when the chunk is made.
  EXPECT_EQ(cut_point("123456789", {"3456"}), 9u);
}

TEST(OutputChunker, IncompleteTails) {
  struct Case {
    std::string bytes;
    std::size_t expected;
  };
  // A lead byte whose next byte falls outside its allowed range, as E0 then 80 or ED then A0,
  // starts no sequence, so nothing is held; two lone continuation bytes have no lead within reach
  // and also give 0.
  const Case cases[] = {
      {"abc", 0},           {"a\xE2", 1},        {"a\xE2\x82", 2},
      {"\xE2\x82\xAC", 0},  {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
      {"\xFF", 0},          {"\xC0", 0},         {"\xE0\x80", 0},  // E0 80 is no start
      {"\xED\xA0", 0},      {"\x80\x80", 0},     {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(incomplete_tail(c.bytes), c.expected) << c.bytes;
}

// Pieces of standard error as a program writes them, and what each chunk
// becomes: the marker at the start of every line the stream begins, never
// inside a line, whatever the reads.
TEST(OutputChunker, StandardErrorIsMarkedWhereItsLinesStart) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Secrets secrets;
    std::vector<std::string> expected;
  };
  // In the two secret cases marking runs after redaction: the newline inside "a\nb" is gone by
  // then, and after "key=" the line is still open, so the redacted secret gets no marker.
  const Case cases[] = {
      {"one line in one read", {"boom\n"}, {}, {"[stderr] boom\n"}},
      {"lines after the first in one read", {"warning\ndone"}, {}, {"[stderr] warning\n[stderr] done"}},
      {"a line written in pieces", {"OSError", ": [Errno 98] Address", " already in use\n"}, {},
       {"[stderr] OSError", ": [Errno 98] Address", " already in use\n"}},
      {"words written apart", {"Permission", " denied\n"}, {}, {"[stderr] Permission", " denied\n"}},
      {"a read that ends a line starts the next", {"a\n", "b"}, {}, {"[stderr] a\n", "[stderr] b"}},
      {"a read that is only the end of a line", {"x", "\n", "y\n"}, {},
       {"[stderr] x", "\n", "[stderr] y\n"}},
      {"empty lines are lines", {"\n\n"}, {}, {"[stderr] \n[stderr] \n"}},
      {"a carriage return does not end a line", {"50%\r", "100%\n"}, {}, {"[stderr] 50%\r", "100%\n"}},
      {"a held-back secret does not move the marker", {"key=sec", "ret\nok"}, {"secret"},
       {"[stderr] key=", "[REDACTED]\n[stderr] ok"}},
      {"a secret holding a newline hides that line start", {"a\nb\n"}, {"a\nb"}, {"[stderr] [REDACTED]\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(chunks_of(c.reads, c.secrets, true), c.expected) << c.name;
  // Standard output is never marked.
  EXPECT_EQ(chunks_of({"a\n", "b"}, {}, false), (std::vector<std::string>{"a\n", "b"}));
}

TEST(OutputChunker, MarkingCarriesTheLineStateBetweenTexts) {
  struct Case {
    std::string text;
    bool at_line_start;
    std::string expected;
    bool ends_line;
  };
  // An empty text leaves the state as it was, since the marking loop never runs.
  const Case cases[] = {
      {"a", true, "[stderr] a", false},
      {"a", false, "a", false},
      {"a\n", false, "a\n", true},
      {"\n", true, "[stderr] \n", true},
      {"a\nb\n", false, "a\n[stderr] b\n", true},
      {"a\nb", true, "[stderr] a\n[stderr] b", false},
      {"", true, "", true},
      {"", false, "", false},
  };
  for (const Case& c : cases) {
    bool state = c.at_line_start;
    EXPECT_EQ(mark_stderr_lines(c.text, state), c.expected) << c.text;
    EXPECT_EQ(state, c.ends_line) << c.text;
  }
}

TEST(OutputChunker, DecodingKeepsValidTextAndReplacesIllFormedParts) {
  EXPECT_EQ(decode_chunk("plain ascii text, longer than eight"), "plain ascii text, longer than eight");
  EXPECT_EQ(decode_chunk("caf\xC3\xA9 ok"), "caf\xC3\xA9 ok");
  // The eight ASCII bytes pass the word-by-word scan; the two bytes that begin a character but
  // meet "x" are expected to become one U+FFFD.
  EXPECT_EQ(decode_chunk("abcdefgh\xE2\x82xyz"), "abcdefgh\xEF\xBF\xBDxyz");
}

}  // namespace
}  // namespace torvane::runner
