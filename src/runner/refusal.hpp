// A refusal of a run that already exists: the failure category and the
// message that Runner::refuse records. Steps of the launch that may refuse
// answer one of these instead of an error text.
#pragma once

#include <string>

namespace torvane::runner {

struct Refusal {
  std::string category;
  std::string message;
  bool operator==(const Refusal&) const = default;
};

}  // namespace torvane::runner
