// Turns the bytes of one output pipe into redacted text chunks.
//
// Bytes are held back while they could still be the start of a secret or of
// a character, so that no secret is ever sent in two parts and no character
// is split between chunks. A chunk is the longest sendable prefix of what
// was read so far, redacted as bytes and decoded lossily (ill-formed UTF-8
// becomes U+FFFD). For standard error, "[stderr] " stands at the start of
// every line the stream begins, and never inside one: the chunker remembers
// whether the stream's last byte ended a line, since a program may write a
// line in several pieces. Pure: no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runner/secrets.hpp"

namespace torvane::runner {

inline constexpr std::string_view kStderrPrefix = "[stderr] ";

// How many leading bytes of `pending` may be sent now.
std::size_t cut_point(std::string_view pending, const Secrets& secrets);

// The length of the tail of `bytes` that is a cut-off start of a well-formed
// UTF-8 sequence (0 to 3), whatever comes before it.
std::size_t incomplete_tail(std::string_view bytes);

// Lossy decoding with a fast path for the ASCII and valid text of most output.
std::string decode_chunk(std::string_view bytes);

// `text` with kStderrPrefix before every line it begins: before its first
// byte when `at_line_start`, and after each "\n" that more text follows.
// `at_line_start` then says whether `text` ended a line.
std::string mark_stderr_lines(std::string_view text, bool& at_line_start);

class OutputChunker {
 public:
  OutputChunker(Secrets secrets, bool is_stderr)
      : secrets_(std::move(secrets)), is_stderr_(is_stderr) {}

  // Adds bytes read; the chunk to send now, if any.
  std::optional<std::string> feed(std::string_view bytes);
  // At end of stream: whatever is still held, sent as it is.
  std::optional<std::string> finish();

 private:
  std::string make_chunk(std::string_view bytes);

  Secrets secrets_;
  bool is_stderr_;
  bool at_line_start_ = true;  // the stream's last byte sent ended a line
  std::string pending_;
};

}  // namespace torvane::runner
