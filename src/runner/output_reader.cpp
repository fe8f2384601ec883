#include "runner/output_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <vector>

#include "runner/output_chunker.hpp"

namespace torvane::runner {

Result<void> stream(support::UniqueFd pipe, Secrets secrets, OutputSender& sender, bool is_stderr,
                    std::stop_token stop, ReadPaceLimits limits) {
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
  ReadPace pace(limits, ReadPace::Clock::now());
  for (;;) {
    if (stop.stop_requested()) return fail("aborted");
    // A printer that has spent its burst waits on its full pipe meanwhile.
    const auto now = ReadPace::Clock::now();
    if (const auto wait = pace.wait(buffer.size(), now); wait.count() > 0) {
      pollfd until_aborted{aborted.fd(), POLLIN, 0};
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
      if (::poll(&until_aborted, 1, static_cast<int>(ms)) < 0 && errno != EINTR) {
        return fail(kPipeReadError);
      }
      continue;
    }
    const std::size_t size = std::min(buffer.size(), pace.allowed(now));
    const ssize_t got = ::read(pipe.get(), buffer.data(), size);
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
    pace.took(static_cast<std::size_t>(got), ReadPace::Clock::now());
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
      if (auto chunk = chunker.feed(bytes.substr(at, kReadSize))) {
        if (!sender.send(OutputChunk{std::move(*chunk), from})) return {};
      }
    }
  }
}

}  // namespace torvane::runner
