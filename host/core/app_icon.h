#pragma once
// The default window icon: the 512 x 512 application picture, decoded to raw
// 8-bit RGBA at build time and linked into the executable.
#include <cstddef>
#include <cstdint>

namespace veldrane {

struct RgbaImage {
  int width;
  int height;
  const std::uint8_t* pixels;  // width * height * 4 bytes, rows top to bottom
  std::size_t size;
};

const RgbaImage& app_icon();

}  // namespace veldrane
