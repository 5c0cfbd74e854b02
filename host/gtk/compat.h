#pragma once
// The one place where GTK 3 / WebKitGTK 4.1 names are spelled, so that a move
// to GTK 4 / WebKitGTK 6.0 changes this header rather than the host.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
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

// Owns what GLib hands over to be freed by one of its own calls: a string
// (g_free), a string list (g_strfreev), an error (g_error_free).
template <auto Free>
struct GLibFree {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using GChars = std::unique_ptr<gchar, GLibFree<g_free>>;
using GStrv = std::unique_ptr<gchar*, GLibFree<g_strfreev>>;
using GErrorPtr = std::unique_ptr<GError, GLibFree<g_error_free>>;

// The toolkit's calls that differ between GTK 3 and GTK 4, each named for
// what the host does with it.

inline GtkWidget* new_window() { return gtk_window_new(GTK_WINDOW_TOPLEVEL); }

// GTK 4 leaves the place to the compositor and has no counterpart.
inline void center_window(GtkWindow* window) { gtk_window_set_position(window, GTK_WIN_POS_CENTER); }

inline void set_window_child(GtkWindow* window, GtkWidget* child) { gtk_container_add(GTK_CONTAINER(window), child); }

inline void show_window(GtkWindow* window) {
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
}

inline void destroy_window(GtkWidget* window) { gtk_widget_destroy(window); }

// A style sheet of the widget's own, above the theme's.
inline void add_widget_css(GtkWidget* widget, const char* css) {
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// GTK 4 takes icons by theme name only.
inline void set_window_icon(GtkWindow* window, GdkPixbuf* icon) {
  gtk_window_set_default_icon(icon);
  if (window) gtk_window_set_icon(window, icon);
}

inline void run_main_loop() { gtk_main(); }
inline void quit_main_loop() { gtk_main_quit(); }

// The signal a widget is painted in (GTK 4 draws by snapshot, with no signal).
inline constexpr const char* kDrawSignal = "draw";

inline void set_window_min_size(GtkWindow* window, int w, int h) {
  GdkGeometry hints{};
  hints.min_width = w;
  hints.min_height = h;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace veldrane::gtk
