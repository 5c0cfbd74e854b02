/*
 * Makes the run's key as hex text and compares keys byte by byte.
 */
#include "run_key.h"

#include "random.h"

namespace veldrane {

std::string generate_run_key() { return random_hex(16); }

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered with OR and judged after the loop; an early return would make the
  // time depend on the first mismatch.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace veldrane
