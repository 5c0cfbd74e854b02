#pragma once
// The standard application menu, presented the GNOME way: a menu button in
// the window's header bar. The header bar takes the place of the title bar,
// so no menu bar is stacked above the page. Every item is a system action;
// none sends anything to the interface.
#include "compat.h"

namespace veldrane {
struct AppConfig;
}

namespace veldrane::gtk {

struct MenuTarget {
  GtkWindow* window;
  WebKitWebView* web_view;
  const AppConfig* config;
  GdkPixbuf* logo;  // may be null
};

// Installs the actions ("win.*") on the window and a header bar whose menu
// button shows them. The target must live as long as the window.
void install_app_menu(MenuTarget* target);

}  // namespace veldrane::gtk
