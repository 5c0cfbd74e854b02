#pragma once
// The one place where GTK 3 / WebKitGTK 4.1 names are spelled, so that a move
// to GTK 4 / WebKitGTK 6.0 changes this header rather than the host.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace veldrane::gtk {

// Owns one GObject reference.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* p) : p_(p) {}  // adopts a reference
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  static GObjectPtr ref(T* p) {
    if (p) g_object_ref(p);
    return GObjectPtr(p);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

inline void set_window_min_size(GtkWindow* window, int w, int h) {
  GdkGeometry hints{};
  hints.min_width = w;
  hints.min_height = h;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace veldrane::gtk
