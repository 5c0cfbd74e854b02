#pragma once
// Bytes from the system's random source (getrandom), for the per-run key,
// page nonces and temporary file names.
#include <cstddef>
#include <string>

namespace veldrane {

void fill_random(void* data, std::size_t size);
std::string random_hex(std::size_t bytes);

}  // namespace veldrane
