// Test-only: prints the colour of one pixel of the screen as "R G B"
// (0-255), so a desktop test can see what a window shows at a given moment.
//   veldrane-screen-pixel X Y
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: veldrane-screen-pixel X Y\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), std::atoi(argv[1]),
                                                std::atoi(argv[2]), 1, 1);
  if (!pixel) {
    std::fprintf(stderr, "veldrane-screen-pixel: no such pixel\n");
    return 1;
  }
  const guchar* p = gdk_pixbuf_read_pixels(pixel);
  std::printf("%d %d %d\n", p[0], p[1], p[2]);
  g_object_unref(pixel);
  return 0;
}
