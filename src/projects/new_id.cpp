/*
 * Returns a fresh random UUID as lower-case text. The buffer holds 36 characters plus the
 * terminating null.
 */
#include "projects/new_id.hpp"

#include <uuid/uuid.h>

namespace torvane::projects {

std::string new_id() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

}  // namespace torvane::projects
