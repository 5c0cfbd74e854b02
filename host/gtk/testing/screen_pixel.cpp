// Test-only: prints the colour of one pixel of the screen as "R G B"
// (0-255), so a desktop test can see what a window shows at a given moment.
//   veldrane-screen-pixel X Y
// With a duration, it watches the pixel for that many milliseconds and
// prints "MS R G B" each time the colour changes, MS from its first look:
// what a window shows for a moment (a frame between two others) is missed by
// one look at a time.
//   veldrane-screen-pixel X Y DURATION_MS
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

std::optional<std::array<int, 3>> look(GdkWindow* root, int x, int y) {
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
  if (!pixel) return std::nullopt;
  const guchar* p = gdk_pixbuf_read_pixels(pixel);
  std::array<int, 3> rgb{p[0], p[1], p[2]};
  g_object_unref(pixel);
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: veldrane-screen-pixel X Y [DURATION_MS]\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  GdkWindow* root = gdk_get_default_root_window();
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  if (argc == 3) {
    const auto rgb = look(root, x, y);
    if (!rgb) {
      std::fprintf(stderr, "veldrane-screen-pixel: no such pixel\n");
      return 1;
    }
    std::printf("%d %d %d\n", (*rgb)[0], (*rgb)[1], (*rgb)[2]);
    return 0;
  }
  const gint64 start = g_get_monotonic_time();
  const gint64 end = start + static_cast<gint64>(std::atoi(argv[3])) * 1000;
  std::optional<std::array<int, 3>> last;
  for (gint64 now = start; now < end; now = g_get_monotonic_time()) {
    const auto rgb = look(root, x, y);
    if (!rgb) {
      std::fprintf(stderr, "veldrane-screen-pixel: no such pixel\n");
      return 1;
    }
    if (rgb != last) {
      std::printf("%lld %d %d %d\n", static_cast<long long>((now - start) / 1000), (*rgb)[0], (*rgb)[1], (*rgb)[2]);
      std::fflush(stdout);
      last = rgb;
    }
    g_usleep(2000);
  }
  return 0;
}
