#include "storage/run_summary.hpp"

#include <algorithm>

namespace torvane::storage {

namespace {
constexpr std::string_view kMark = ",\"outputOmitted\":true";
}  // namespace

RunSummary summary_of(const models::Run& run) {
  models::Run light = run;
  light.output.clear();
  light.details.output_events.clear();
  std::string json = light.serialize();
  // Written by our own writer, the text ends with the run object's brace.
  json.pop_back();
  json += kMark;
  json += '}';
  return RunSummary{run.id, run.started_at, std::move(json)};
}

namespace {

constexpr std::string_view kNotAnObject = "a stored run is not a JSON object";

// A walk over a row's JSON text that finds value boundaries without
// decoding anything: strings are skipped by looking for their closing
// quotation mark, which is fast over megabytes of output. The text was
// written by our own writer; malformed text is refused, not repaired.
class Summarizer {
 public:
  explicit Summarizer(std::string_view row) : row_(row) { out_.reserve(std::min<std::size_t>(row.size(), 16384)); }

  Result<std::string> run() {
    skip_space();
    if (!object(true)) return fail(kNotAnObject);
    skip_space();
    if (at_ != row_.size()) return fail(kNotAnObject);
    // Up to the object's closing brace, then the mark.
    out_.append(row_.substr(copied_, closing_ - copied_));
    out_.append(members_ ? kMark : kMark.substr(1));
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  bool object(bool top) {
    if (!take('{')) return false;
    skip_space();
    if (take('}')) return top ? (closing_ = at_ - 1, true) : true;
    while (true) {
      skip_space();
      const std::size_t key_start = at_;
      if (!string()) return false;
      const std::string_view key = row_.substr(key_start + 1, at_ - key_start - 2);
      skip_space();
      if (!take(':')) return false;
      skip_space();
      if (top) members_ = true;
      const std::string_view replacement = top && key == "output"            ? "\"\""
                                           : !top && key == "outputEvents"   ? "[]"
                                                                             : "";
      if (top && key == "details" && peek() == '{') {
        if (!object(false)) return false;
      } else if (!replacement.empty()) {
        out_.append(row_.substr(copied_, at_ - copied_));
        if (!value()) return false;
        out_.append(replacement);
        copied_ = at_;
      } else if (!value()) {
        return false;
      }
      skip_space();
      if (take(',')) continue;
      if (!take('}')) return false;
      if (top) closing_ = at_ - 1;
      return true;
    }
  }

  bool value() {
    const char next = peek();
    if (next == '"') return string();
    if (next == '{' || next == '[') return nested();
    // A number or a literal: up to the next delimiter.
    const std::size_t start = at_;
    while (at_ < row_.size() && std::string_view(",}] \t\r\n").find(row_[at_]) == std::string_view::npos) ++at_;
    return at_ > start;
  }

  // Brackets counted, strings skipped whole.
  bool nested() {
    int depth = 0;
    while (at_ < row_.size()) {
      const char c = row_[at_];
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  // From its opening quotation mark to just behind its closing one: the
  // first one not escaped by an odd run of backslashes.
  bool string() {
    if (!take('"')) return false;
    while (true) {
      const std::size_t quote = row_.find('"', at_);
      if (quote == std::string_view::npos) return false;
      std::size_t backslashes = 0;
      while (quote - backslashes > at_ && row_[quote - backslashes - 1] == '\\') ++backslashes;
      at_ = quote + 1;
      if (backslashes % 2 == 0) return true;
    }
  }

  char peek() const { return at_ < row_.size() ? row_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < row_.size() && (row_[at_] == ' ' || row_[at_] == '\t' || row_[at_] == '\n' || row_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string_view row_;
  std::string out_;
  std::size_t at_ = 0;
  std::size_t copied_ = 0;
  std::size_t closing_ = 0;
  bool members_ = false;
};

}  // namespace

Result<std::string> summary_text(std::string_view row) { return Summarizer(row).run(); }

}  // namespace torvane::storage
