#include "harborwick/probe_wire.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <set>

namespace torvane::harborwick {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

void append_utf8(std::string& out, uint32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3f)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3f)));
  }
}

// A strict reader of one JSON text (RFC 8259), keeping only what the reply
// needs. Nesting is bounded so a hostile reply cannot exhaust the stack.
class ReplyReader {
 public:
  explicit ReplyReader(std::string_view text) : text_(text) {}

  std::optional<ProbeReply> read() {
    ProbeReply reply;
    skip_space();
    if (consume('{')) {
      if (!read_object_members(reply)) return std::nullopt;
    } else if (consume('[')) {
      if (!read_optional_string(reply.id)) return std::nullopt;
      skip_space();
      if (!consume(',') || !read_optional_string(reply.error)) return std::nullopt;
      skip_space();
      if (!consume(']')) return std::nullopt;
    } else {
      return std::nullopt;
    }
    skip_space();
    if (position_ != text_.size()) return std::nullopt;
    return reply;
  }

 private:
  static constexpr int kDepthLimit = 128;

  bool read_object_members(ProbeReply& reply) {
    std::set<std::string> seen;
    skip_space();
    if (consume('}')) return true;
    while (true) {
      skip_space();
      std::string key;
      if (!read_string(key)) return false;
      if (!seen.insert(key).second) return false;
      skip_space();
      if (!consume(':')) return false;
      bool read_ok = key == "id"      ? read_optional_string(reply.id)
                     : key == "error" ? read_optional_string(reply.error)
                                      : skip_value(1);
      if (!read_ok) return false;
      skip_space();
      if (consume('}')) return true;
      if (!consume(',')) return false;
    }
  }

  // A string, or null for none.
  bool read_optional_string(std::optional<std::string>& out) {
    skip_space();
    if (text_.substr(position_).starts_with("null")) {
      position_ += 4;
      out.reset();
      return true;
    }
    std::string value;
    if (!read_string(value)) return false;
    out = std::move(value);
    return true;
  }

  bool skip_value(int depth) {
    if (depth > kDepthLimit) return false;
    skip_space();
    if (position_ >= text_.size()) return false;
    char c = text_[position_];
    if (c == '"') {
      std::string ignored;
      return read_string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++position_;
      skip_space();
      if (consume(close)) return true;
      while (true) {
        if (c == '{') {
          skip_space();
          std::string key;
          if (!read_string(key)) return false;
          skip_space();
          if (!consume(':')) return false;
        }
        if (!skip_value(depth + 1)) return false;
        skip_space();
        if (consume(close)) return true;
        if (!consume(',')) return false;
      }
    }
    for (std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(position_).starts_with(literal)) {
        position_ += literal.size();
        return true;
      }
    }
    return skip_number();
  }

  bool skip_number() {
    consume('-');
    if (consume('0')) {
    } else if (!skip_digits()) {
      return false;
    }
    if (consume('.') && !skip_digits()) return false;
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!skip_digits()) return false;
    }
    return true;
  }

  bool skip_digits() {
    std::size_t start = position_;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      ++position_;
    }
    return position_ > start;
  }

  bool read_hex4(uint32_t& value) {
    if (text_.size() - position_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[position_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  bool read_string(std::string& out) {
    if (!consume('"')) return false;
    while (position_ < text_.size()) {
      char c = text_[position_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (position_ >= text_.size()) return false;
      switch (text_[position_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t unit = 0;
          if (!read_hex4(unit)) return false;
          if (unit >= 0xdc00 && unit <= 0xdfff) return false;  // lone trailing surrogate
          if (unit >= 0xd800 && unit <= 0xdbff) {
            uint32_t low = 0;
            if (!text_.substr(position_).starts_with("\\u")) return false;
            position_ += 2;
            if (!read_hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
          }
          append_utf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  void skip_space() {
    while (position_ < text_.size()) {
      char c = text_[position_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++position_;
    }
  }

  bool consume(char c) {
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::string probe_request(std::string_view executable, std::string_view cwd) {
  std::string out = "{\"version\":1,\"capture\":{\"argv\":[";
  append_json_string(out, kProbeArgument);
  out += "],\"executable\":";
  append_json_string(out, executable);
  out += ",\"cwd\":";
  append_json_string(out, cwd);
  out += ",\"env\":{},\"error\":\"\",\"exitCode\":0}}";
  return out;
}

std::optional<ProbeReply> parse_probe_reply(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return ReplyReader(bytes).read();
}

bool capture_enabled(const ProbeReply& reply) {
  if (reply.id) return true;
  return reply.error && reply.error->find("Only failed commands") != std::string::npos;
}

}  // namespace torvane::harborwick
