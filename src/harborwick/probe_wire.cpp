#include "harborwick/probe_wire.hpp"

#include <set>

#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace torvane::harborwick {

namespace {

// The reply's shape on top of the project's strict JSON reader, which also
// bounds the nesting of ignored values. The reader reports why a text is
// refused; the reply needs only that it was.
class ReplyReader {
 public:
  explicit ReplyReader(std::string_view text) : in_(text) {}

  std::optional<ProbeReply> read() {
    ProbeReply reply;
    switch (in_.peek()) {
      case json::Reader::Token::kObject:
        if (!read_object(reply)) return std::nullopt;
        break;
      case json::Reader::Token::kArray:
        if (!read_pair(reply)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    if (!in_.finish()) return std::nullopt;
    return reply;
  }

 private:
  // Unknown keys are skipped; a key given twice refuses the reply.
  bool read_object(ProbeReply& reply) {
    if (!in_.begin_object()) return false;
    std::set<std::string, std::less<>> seen;
    std::string_view key;
    for (bool first = true;; first = false) {
      auto more = in_.next_key(first, key);
      if (!more) return false;
      if (!*more) return true;
      if (!seen.emplace(key).second) return false;
      bool read_ok = key == "id"      ? read_optional_string(reply.id)
                     : key == "error" ? read_optional_string(reply.error)
                                      : in_.skip().has_value();
      if (!read_ok) return false;
    }
  }

  // [id, error], exactly two elements.
  bool read_pair(ProbeReply& reply) {
    if (!in_.begin_array()) return false;
    for (std::optional<std::string>* field : {&reply.id, &reply.error}) {
      auto more = in_.next_element(field == &reply.id);
      if (!more || !*more || !read_optional_string(*field)) return false;
    }
    return in_.end_array().has_value();
  }

  // A string, or null for none.
  bool read_optional_string(std::optional<std::string>& out) {
    switch (in_.peek()) {
      case json::Reader::Token::kNull:
        out.reset();
        return in_.read_null().has_value();
      case json::Reader::Token::kString: {
        std::string value;
        if (!in_.read_string(value)) return false;
        out = std::move(value);
        return true;
      }
      default:
        return false;
    }
  }

  json::Reader in_;
};

}  // namespace

std::string probe_request(std::string_view executable, std::string_view cwd) {
  json::Writer out;
  out.begin_object();
  out.key("version");
  out.u64(1);
  out.key("capture");
  out.begin_object();
  out.key("argv");
  out.begin_array();
  out.string(kProbeArgument);
  out.end_array();
  out.key("executable");
  out.string(executable);
  out.key("cwd");
  out.string(cwd);
  out.key("env");
  out.begin_object();
  out.end_object();
  out.key("error");
  out.string("");
  out.key("exitCode");
  out.u64(0);
  out.end_object();
  out.end_object();
  return out.take();
}

std::optional<ProbeReply> parse_probe_reply(std::string_view bytes) {
  return ReplyReader(bytes).read();
}

bool capture_enabled(const ProbeReply& reply) {
  if (reply.id) return true;
  return reply.error && reply.error->find("Only failed commands") != std::string::npos;
}

}  // namespace torvane::harborwick
