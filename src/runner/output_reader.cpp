#include "runner/output_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "runner/output_chunker.hpp"

namespace torvane::runner {

Result<void> stream(support::UniqueFd pipe, Secrets secrets, OutputSender& sender, bool is_stderr,
                    std::stop_token stop) {
  // Reads do not block, so an abort is seen between reads even while a
  // process keeps the pipe open and silent; poll waits for either.
  const int flags = ::fcntl(pipe.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail(kPipeReadError);
  }
  // Best effort: the system may refuse a larger pipe (a per-user limit).
  (void)::fcntl(pipe.get(), F_SETPIPE_SZ, kPipeCapacity);
  support::Wakeup aborted;
  std::stop_callback on_abort(stop, [&aborted] { aborted.notify(); });

  OutputChunker chunker(std::move(secrets), is_stderr);
  const OutputStream from = is_stderr ? OutputStream::kStderr : OutputStream::kStdout;
  std::vector<char> buffer(kPipeReadSize);
  for (;;) {
    if (stop.stop_requested()) return fail("aborted");
    const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return fail(kPipeReadError);
      std::array<pollfd, 2> waits = {{{pipe.get(), POLLIN, 0}, {aborted.fd(), POLLIN, 0}}};
      if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) {
        return fail(kPipeReadError);
      }
      continue;
    }
    if (got == 0) {
      if (auto rest = chunker.finish()) sender.send(OutputChunk{std::move(*rest), from});
      return {};
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
      if (auto chunk = chunker.feed(bytes.substr(at, kReadSize))) {
        if (!sender.send(OutputChunk{std::move(*chunk), from})) return {};
      }
    }
  }
}

}  // namespace torvane::runner
