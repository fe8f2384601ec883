// The reader of one output pipe of a live run: reads, chunks (see
// OutputChunker) and sends the chunks to the run's supervisor.
//
// Its end is reported in band: the last message a reader sends is its
// ReaderEnd, so the supervisor knows each reader's outcome and that nothing
// of it is still on the way.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "runner/output_log.hpp"
#include "runner/read_pace.hpp"
#include "runner/secrets.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace torvane::runner {

// The most one read hands to the chunker, so the most one chunk holds
// beyond the bytes held back from before.
inline constexpr std::size_t kReadSize = 8192;
// What one system call takes from the pipe, handed on in kReadSize slices:
// fewer wake-ups of the reader, the same chunks.
inline constexpr std::size_t kPipeReadSize = 16 * kReadSize;
// The pipe's capacity, asked for at the start, so a writer in full flow
// seldom waits for the reader. Four times the default: pipe memory counts
// against a per-user limit, beyond which every new pipe of the user shrinks.
inline constexpr int kPipeCapacity = 1 << 18;
inline constexpr std::size_t kOutputChannelCapacity = 256;
inline constexpr std::string_view kPipeReadError = "Output pipe could not be read";

struct ReaderEnd {
  Result<void> outcome;
};

// A chunk and the pipe it was read from.
struct OutputChunk {
  std::string text;
  OutputStream stream;
};

using OutputMessage = std::variant<OutputChunk, ReaderEnd>;
using OutputSender = support::Sender<OutputMessage>;
using OutputReceiver = support::Receiver<OutputMessage>;

// Reads `pipe` to its end, at the pace `limits` allow (see ReadPace), and
// sends its chunks. Ends with success at end of stream or when the receiver
// is gone, with kPipeReadError when a read fails, and with an error when
// `stop` is requested first (the reader was aborted, also while it waits
// for its pace); held bytes are dropped in the last two cases. Does not send
// the ReaderEnd.
Result<void> stream(support::UniqueFd pipe, Secrets secrets, OutputSender& sender, bool is_stderr,
                    std::stop_token stop, ReadPaceLimits limits = kReadPace);

}  // namespace torvane::runner
