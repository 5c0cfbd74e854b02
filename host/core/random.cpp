#include "random.h"

#include <sys/random.h>

#include <vector>

namespace veldrane {

void fill_random(void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t got = 0;
  while (got < size) {
    // Blocks only until the kernel's pool is first initialised; a signal
    // (EINTR) just means try again.
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  fill_random(raw.data(), raw.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace veldrane
