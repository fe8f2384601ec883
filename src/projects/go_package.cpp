/*
 * Decides whether a folder holds a buildable Go file that declares package main. go_main_package
 * filters the folder's listing by name and kind, then reads the start of each remaining file, up
 * to kGoHeaderMaxBytes. It hands that text to go_file_header, which skips blanks and comments,
 * flags any build-constraint line among the leading line comments, and returns the identifier
 * after the package keyword. The first unconstrained file that declares main decides true.
 */
#include "projects/go_package.hpp"

#include "support/dir_listing.hpp"
#include "support/file_read.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

// Bytes of 0x80 and above count as letters, so a UTF-8 non-ASCII identifier passes without being
// decoded.
bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_identifier_part(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A constraint line: the directive, then a blank or the line's end.
bool is_constraint(std::string_view comment) {
  for (std::string_view directive : {std::string_view("//go:build"), std::string_view("// +build")}) {
    if (!comment.starts_with(directive)) continue;
    const std::string_view rest = comment.substr(directive.size());
    // The directive must end the line or be followed by a blank. So "//go:buildx" fails here, and
    // "// go:build" already fails both prefix tests.
    if (rest.empty() || rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r') return true;
  }
  return false;
}

}  // namespace

std::optional<GoFileHeader> go_file_header(std::string_view source) {
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  GoFileHeader header;
  while (true) {
    while (!source.empty() && is_space(source.front())) source.remove_prefix(1);
    if (source.starts_with("//")) {
      const std::size_t end = source.find('\n');
      const std::string_view comment = source.substr(0, end);
      header.constrained = header.constrained || is_constraint(comment);
      // The newline is kept and skipped as space on the next pass. Without a newline, the comment
      // runs to the end of the text.
      source.remove_prefix(end == std::string_view::npos ? source.size() : end);
    } else if (source.starts_with("/*")) {
      const std::size_t end = source.find("*/", 2);
      // An unclosed block comment leaves no place for a clause.
      if (end == std::string_view::npos) return std::nullopt;
      source.remove_prefix(end + 2);
    } else {
      break;
    }
  }
  constexpr std::string_view kKeyword = "package";
  if (!source.starts_with(kKeyword)) return std::nullopt;
  source.remove_prefix(kKeyword.size());
  // The keyword ends at a blank or a comment ("package/**/main" is valid).
  std::size_t at = 0;
  while (true) {
    while (at < source.size() && is_space(source[at])) ++at;
    if (source.substr(at).starts_with("/*")) {
      const std::size_t end = source.find("*/", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 2;
      continue;
    }
    break;
  }
  // at == 0 means nothing separated the keyword from what follows, as in "packagemain". A digit
  // start, as in "9lives", fails too.
  if (at == 0 || at >= source.size() || !is_identifier_start(source[at])) return std::nullopt;
  std::size_t end = at;
  while (end < source.size() && is_identifier_part(source[end])) ++end;
  header.package = std::string(source.substr(at, end - at));
  return header;
}

bool go_main_package(const std::string& folder) {
  auto listing = support::DirListing::open(folder);
  if (!listing) return false;
  while (const std::optional<support::DirEntry> entry = listing->next()) {
    const std::string_view name = entry->name;
    if (!name.ends_with(".go") || name.ends_with("_test.go") || name.starts_with('_') ||
        name.starts_with('.')) {
      continue;
    }
    if (entry->kind == support::EntryKind::kDirectory) continue;
    const auto source =
        support::read_regular_file_start(support::join_path(folder, name), kGoHeaderMaxBytes);
    if (!source) continue;
    const std::optional<GoFileHeader> header = go_file_header(*source);
    if (header && !header->constrained && header->package == "main") return true;
  }
  return false;
}

}  // namespace torvane::projects
