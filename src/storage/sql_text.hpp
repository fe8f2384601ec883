// Statement text joined at compile time, so parts that come from constants
// (the list of active statuses, a row limit) reach the SQL while no text
// built from input can.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvane::storage {

struct SqlText {
  // Zero-filled, so the text is NUL-terminated.
  std::array<char, 256> chars{};
  std::size_t size = 0;

  constexpr void append(std::string_view part) {
    for (const char c : part) chars.at(size++) = c;
  }
  constexpr void append(std::uint64_t number) {
    char digits[20]{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0) chars.at(size++) = digits[--count];
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// The parts joined in order.
template <typename... Parts>
consteval SqlText sql_text(Parts... parts) {
  SqlText sql;
  (sql.append(parts), ...);
  return sql;
}

}  // namespace torvane::storage
