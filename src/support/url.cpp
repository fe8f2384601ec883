/*
 * Parses a URL string, optionally against a base Url, into a Url of scheme, credentials, host,
 * port, path segments, query and fragment, and href serializes it back. preprocess turns the UTF-8
 * input into code points and drops tabs, newlines and edge controls. Parser::run then feeds each
 * code point, plus one end marker, to a state machine. Its states share one buffer_ and may move
 * pointer_ back so the next state re-reads a code point. Components are percent-encoded as they
 * are completed, and any state that rejects its input fails the whole parse with kInvalidUrl.
 */
#include "support/url.hpp"

#include <charconv>

#include "support/url_encoding.hpp"
#include "support/url_host.hpp"

namespace torvane::support {
namespace {

using url_detail::append_percent_encoded;
using url_detail::ascii_lower;
using url_detail::EncodeSet;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;
using url_detail::is_ascii_hex_digit;

// Sentinel that step() receives for every position at or past the end of the input.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Special schemes treat a backslash like a slash and, except file, which has states of its own,
// fail on an empty host.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Accepts the "|" form as well as the colon; is_normalized_windows_drive_letter accepts only the
// colon form that path() rewrites it to.
bool is_windows_drive_letter(std::u32string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         text[1] == ':';
}

// A drive letter starts the text only if it stands alone or is followed by a separator: "C:/x"
// qualifies, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char32_t third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// lower must already be lowercase ASCII, since only text is folded.
bool equals_ascii_case_insensitive(std::u32string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

// The path buffer holds percent-encoded text, so "%2e" is how a "." that was
// written encoded arrives.
bool is_single_dot_segment(std::u32string_view segment) {
  return segment == U"." || equals_ascii_case_insensitive(segment, "%2e");
}

bool is_double_dot_segment(std::u32string_view segment) {
  return segment == U".." || equals_ascii_case_insensitive(segment, ".%2e") ||
         equals_ascii_case_insensitive(segment, "%2e.") ||
         equals_ascii_case_insensitive(segment, "%2e%2e");
}

std::string to_ascii(std::u32string_view text) {
  // Only called on buffers that percent-encoding made ASCII.
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) out += static_cast<char>(c);
  return out;
}

// Drops the last segment, except that a file URL whose only segment is a normalized drive letter
// keeps it, so ".." cannot climb above the drive.
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Code points without tabs and newlines, and without leading and trailing
// C0 controls and spaces: what the state machine reads.
std::u32string preprocess(std::string_view input) {
  const std::u32string decoded = url_detail::utf8_decode(input);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(decoded[i])) out += decoded[i];
  }
  return out;
}

class Parser {
 public:
  // base may be null; kNoScheme, kScheme, kFile and kFileSlash check it, and kRelative and
  // kRelativeSlash are reached only after such a check found it non-null.
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    // pointer_ is tested after the step, not before, so a state that rewinds at the end marker
    // makes the next state see the end marker too; for example, the host state steps back at the
    // end and the path-start state then reads the end again.
    for (pointer_ = 0;; ++pointer_) {
      const char32_t c = pointer_ < size ? input_[static_cast<std::size_t>(pointer_)] : kEof;
      if (!step(c)) return fail(kInvalidUrl);
      if (pointer_ >= size) break;
    }
    return std::move(url_);
  }

 private:
  // The code points after the current one.
  std::u32string_view remaining() const {
    // Empty when the current code point is the last one or the end marker.
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::u32string_view(input_).substr(next) : std::u32string_view();
  }

  std::u32string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? std::u32string_view(input_).substr(here) : std::u32string_view();
  }

  // Follows url_.scheme, which stays empty until the scheme state or a base sets it.
  bool special() const { return is_special_scheme(url_.scheme); }

  bool ends_authority(char32_t c) const {
    // A backslash ends the authority only for special schemes; for other schemes it stays in the
    // host or userinfo.
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  // One step of the state machine on c; false means the input is invalid.
  bool step(char32_t c) {
    switch (state_) {
      // Here and below, --pointer_ makes the new state re-read c, since run() advances the pointer
      // after every step.
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_ += ascii_lower(c);
          state_ = State::kScheme;
        } else {
          state_ = State::kNoScheme;
          --pointer_;
        }
        return true;

      case State::kScheme:
        if (c != kEof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' ||
                          c == '.')) {
          buffer_ += ascii_lower(c);
        } else if (c == ':') {
          // For example, "HTTP:" leaves the scheme "http", since letters were lowered as they were
          // buffered.
          url_.scheme = to_ascii(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state_ = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with(U'/')) {
            state_ = State::kPathOrAuthority;
            ++pointer_;
          } else {
            // Anything else, as in "mailto:x", is an opaque path kept as one string.
            url_.opaque_path = "";
            state_ = State::kOpaquePath;
          }
        } else {
          // No scheme after all: read the input again as relative.
          buffer_.clear();
          state_ = State::kNoScheme;
          // Set to -1 because run() increments before the next step, which restarts the read at
          // code point 0.
          pointer_ = -1;
        }
        return true;

      case State::kNoScheme:
        // Relative input needs a base, and against a base with an opaque path only a fragment such
        // as "#x" can be resolved.
        if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          url_.opaque_path = base_->opaque_path;
          url_.query = base_->query;
          url_.fragment = "";
          state_ = State::kFragment;
        } else {
          state_ = base_->scheme != "file" ? State::kRelative : State::kFile;
          --pointer_;
        }
        return true;

      case State::kSpecialRelativeOrAuthority:
        // Two slashes mean a new authority; one slash or none is resolved against the base in
        // kRelative, which re-reads c.
        if (c == '/' && remaining().starts_with(U'/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::kRelative;
          --pointer_;
        }
        return true;

      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --pointer_;
        }
        return true;

      case State::kRelative:
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::kRelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::kPath;
            --pointer_;
          }
        }
        return true;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::kAuthority;
        } else {
          // A single slash keeps the base's credentials, host and port but starts the path afresh.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::kPath;
          --pointer_;
        }
        return true;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining().starts_with(U'/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          // Even without two slashes a special scheme goes on to its authority, so "http:h" reads
          // h as the host.
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        return true;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Any run of slashes and backslashes before the authority is skipped.
        if (c != '/' && c != '\\') {
          state_ = State::kAuthority;
          --pointer_;
        }
        return true;

      case State::kAuthority:
        return authority(c);

      case State::kHost:
        return host(c);

      case State::kPort:
        return port(c);

      case State::kFile:
        url_.scheme = "file";
        url_.host = "";
        if (c == '/' || c == '\\') {
          state_ = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A drive letter in the input replaces the base path entirely; otherwise the input is
            // resolved against the base directory.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::kPath;
            --pointer_;
          }
        } else {
          state_ = State::kPath;
          --pointer_;
        }
        return true;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            // Input such as "/x" against a base on a drive keeps the base's drive letter as the
            // first segment.
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::kPath;
          --pointer_;
        }
        return true;

      case State::kFileHost:
        return file_host(c);

      case State::kPathStart:
        // Special schemes skip one slash or backslash here and leave the rest to the path state;
        // other schemes skip only a slash.
        if (special()) {
          state_ = State::kPath;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          state_ = State::kPath;
          if (c != '/') --pointer_;
        }
        return true;

      case State::kPath:
        path(c);
        return true;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          // Opaque paths encode only the C0 control set, so most characters stay literal.
          append_percent_encoded(*url_.opaque_path, c, EncodeSet::kC0Control);
        }
        return true;

      case State::kQuery:
        // The query is buffered until it ends so that the whole text is encoded with the set for
        // its scheme; url_.query was already set to an empty string on entry.
        if (c == '#' || c == kEof) {
          const EncodeSet set = special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
          for (char32_t code_point : buffer_) append_percent_encoded(*url_.query, code_point, set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = State::kFragment;
          }
        } else {
          buffer_ += c;
        }
        return true;

      case State::kFragment:
        if (c != kEof) append_percent_encoded(*url_.fragment, c, EncodeSet::kFragment);
        return true;
    }
    return false;
  }

  bool authority(char32_t c) {
    if (c == '@') {
      // Only the last "@" ends the credentials; earlier ones are part of them.
      if (at_sign_seen_) buffer_.insert(0, U"%40");
      at_sign_seen_ = true;
      // The first colon splits the username from the password; later colons are encoded into the
      // password.
      for (char32_t code_point : buffer_) {
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password : url_.username, code_point,
                               EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += c;
    }
    return true;
  }

  bool host(char32_t c) {
    // Colons inside brackets belong to an IPv6 address, so only a colon outside them starts the
    // port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      auto parsed = url_detail::parse_host(buffer_, !special());
      if (!parsed) return false;
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::kPort;
    } else if (ends_authority(c)) {
      --pointer_;
      // Only special schemes fail here on an empty host; for other schemes the empty buffer is
      // handed to parse_host.
      if (special() && buffer_.empty()) return false;
      auto parsed = url_detail::parse_host(buffer_, !special());
      if (!parsed) return false;
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += c;
    }
    return true;
  }

  bool port(char32_t c) {
    if (is_ascii_digit(c)) {
      buffer_ += c;
      return true;
    }
    if (!ends_authority(c)) return false;
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char32_t digit : buffer_) {
        // Overflow is checked digit by digit, so "65536" fails at its last digit and a long run of
        // digits cannot wrap the 32-bit value.
        value = value * 10 + (digit - '0');
        if (value > 0xFFFF) return false;
      }
      const auto number = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == number) {
        url_.port.reset();
      } else {
        url_.port = number;
      }
      buffer_.clear();
    }
    state_ = State::kPathStart;
    --pointer_;
    return true;
  }

  bool file_host(char32_t c) {
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_ += c;
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x": the drive letter is the first path segment, which the
      // path state reads from the buffer kept here.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host = "";
      state_ = State::kPathStart;
    } else {
      auto parsed = url_detail::parse_host(buffer_, !special());
      if (!parsed) return false;
      if (*parsed == "localhost") parsed->clear();
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::kPathStart;
    }
    return true;
  }

  void path(char32_t c) {
    const bool slash = c == '/' || (special() && c == '\\');
    // Each code point is percent-encoded on arrival and its bytes are stored one per buffer entry.
    // This keeps buffer_ ASCII, so the dot checks see "%2e" and to_ascii loses nothing.
    if (!(c == kEof || slash || c == '?' || c == '#')) {
      std::string encoded;
      append_percent_encoded(encoded, c, EncodeSet::kPath);
      for (char byte : encoded) buffer_ += static_cast<unsigned char>(byte);
      return;
    }
    // For example, "/a/b/../c" pushes a and b, the ".." drops b, and c follows, giving /a/c. A dot
    // segment that ends the path without a slash adds an empty segment, so the path keeps its
    // trailing slash.
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      // Only the first segment of a file path can be a drive letter, and its "|" form is rewritten
      // to ":".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(to_ascii(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    }
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  // Shared scratch text: scheme letters, then userinfo and host, port digits, the current path
  // segment or the query; each state clears it when it hands off.
  std::u32string buffer_;
  // Signed so that it can be set to -1 or stepped back before index 0.
  std::ptrdiff_t pointer_ = 0;
  // Flags kept by the authority and host states; each Parser runs once, so they are never reset.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

// Opaque paths come back as stored; a segment list becomes each segment after a slash, so an empty
// list gives "" and a single empty segment gives "/".
std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  // The authority is written whenever a host is set, even an empty one, as file URLs have.
  if (host) {
    out += "//";
    // Credentials appear when either part is nonempty; a password alone still writes the empty
    // username before its colon.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) {
      char digits[5];
      // Five chars hold any uint16_t, the largest being 65535.
      const auto end = std::to_chars(digits, digits + sizeof digits, *port).ptr;
      out += ':';
      out.append(digits, end);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without "/." the path "//x" would read back as the host x.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Without a base, input that has no scheme fails in kNoScheme.
Result<Url> parse_url(std::string_view input) { return Parser(preprocess(input), nullptr).run(); }

Result<Url> parse_url(std::string_view input, const Url& base) {
  return Parser(preprocess(input), &base).run();
}

}  // namespace torvane::support
