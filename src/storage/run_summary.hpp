// A run as the page's lists take it: its record's JSON text with the output
// and the output events (which can be megabytes) emptied, marked with
// "outputOmitted": true so the page knows to ask for them (load_execution).
// Stored runs keep the rest of the store's own text, so the list is written
// out without parsing a record again.
#pragma once

#include <cstdint>
#include <string>

#include "models/run.hpp"
#include "support/result.hpp"

namespace torvane::storage {

struct RunSummary {
  std::string id;
  std::uint64_t started_at = 0;
  std::string json;
};

// The summary of a run held in memory (a live one).
RunSummary summary_of(const models::Run& run);

// The summary's JSON text of a stored row (a run record's JSON object): the
// row with the values of "output" and of "details"."outputEvents" replaced
// by empty ones and the mark added, all else copied as it stands. Values are
// skipped, not parsed into records. An error for text that is not a JSON
// object.
Result<std::string> summary_text(std::string_view row);

}  // namespace torvane::storage
