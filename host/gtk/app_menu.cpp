/*
 * Builds the window's header bar and its menu, and runs what the menu's items ask for. Item and
 * action meet through names alone: the table holds bare names such as "copy", the menu model
 * refers to "win.copy", and the action group is inserted on the window under the prefix "win".
 * Activating an item reaches one shared callback, which fetches the handler stored on the action
 * and calls it with the MenuTarget. Handlers then act on the window or pass an editing command to
 * the web view.
 */
#include "app_menu.h"

#include <string>

#include "config.h"

namespace veldrane::gtk {

namespace {

void show_about(MenuTarget* t) {
  // These copies own the NUL-terminated text that GTK reads through c_str(), so they must stay in
  // scope until the dialog call returns.
  const std::string name(t->config->product_name);
  const std::string version(t->config->version);
  const std::string comments(t->config->package_description);
  const std::string author(t->config->authors);
  // GTK takes "authors" as a string array and finds its end by the closing null.
  const char* authors[] = {author.c_str(), nullptr};
  // The 512-pixel picture at the size GNOME's About panels use.
  GObjectPtr<GdkPixbuf> logo;
  // Scaling returns a new reference, which the GObjectPtr adopts and drops on return. Without a
  // logo the pointer stays empty and null is passed for the property.
  if (t->logo) logo = GObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(t->logo, 128, 128, GDK_INTERP_BILINEAR));
  gtk_show_about_dialog(t->window, "program-name", name.c_str(), "version", version.c_str(), "comments",
                        comments.c_str(), "authors", authors, "logo", logo.get(), "title",
                        ("About " + name).c_str(), nullptr);
}

void edit(MenuTarget* t, const char* command) {
  webkit_web_view_execute_editing_command(t->web_view, command);
}

bool is_fullscreen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // The GdkWindow is null until the widget is realized, which counts as not full screen. The state
  // is a set of flags, so the one bit is masked out.
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

bool is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window); }

using Handler = void (*)(MenuTarget*);

struct Item {
  const char* action;
  Handler run;
};

// Each name here must match a "win." name in build_menu: an item whose action is not found in the
// group cannot be activated. Captureless lambdas convert to the plain function pointer that
// Handler is.
const Item kItems[] = {
    {"about", show_about},
    {"quit", [](MenuTarget* t) { gtk_window_close(t->window); }},
    {"close", [](MenuTarget* t) { gtk_window_close(t->window); }},
    {"undo", [](MenuTarget* t) { edit(t, WEBKIT_EDITING_COMMAND_UNDO); }},
    {"redo", [](MenuTarget* t) { edit(t, WEBKIT_EDITING_COMMAND_REDO); }},
    {"cut", [](MenuTarget* t) { edit(t, WEBKIT_EDITING_COMMAND_CUT); }},
    {"copy", [](MenuTarget* t) { edit(t, WEBKIT_EDITING_COMMAND_COPY); }},
    {"paste", [](MenuTarget* t) { edit(t, WEBKIT_EDITING_COMMAND_PASTE); }},
    {"select-all", [](MenuTarget* t) { edit(t, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
    {"fullscreen",
     [](MenuTarget* t) {
       // The window's present state decides the direction, not a flag kept here, so the toggle
       // stays right when the window manager changed the state in between. Maximize works the same
       // way.
       if (is_fullscreen(t->window))
         gtk_window_unfullscreen(t->window);
       else
         gtk_window_fullscreen(t->window);
     }},
    {"minimize", [](MenuTarget* t) { gtk_window_iconify(t->window); }},
    {"maximize",
     [](MenuTarget* t) {
       if (is_maximized(t->window))
         gtk_window_unmaximize(t->window);
       else
         gtk_window_maximize(t->window);
     }},
};

// Returns a new reference that the caller must drop. Each menu linked into another is referenced
// by its parent, so the g_autoptr locals may release theirs on return.
GMenuModel* build_menu(const std::string& product) {
  g_autoptr(GMenu) menu = g_menu_new();

  // Sections without a label are set apart only by a separator; the top level has three: About,
  // the submenus and Quit.
  g_autoptr(GMenu) app = g_menu_new();
  g_menu_append(app, ("About " + product).c_str(), "win.about");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(app));

  g_autoptr(GMenu) submenus = g_menu_new();
  g_autoptr(GMenu) file = g_menu_new();
  g_menu_append(file, "Close Window", "win.close");
  g_menu_append_submenu(submenus, "File", G_MENU_MODEL(file));

  g_autoptr(GMenu) editm = g_menu_new();
  g_autoptr(GMenu) history = g_menu_new();
  g_menu_append(history, "Undo", "win.undo");
  g_menu_append(history, "Redo", "win.redo");
  g_menu_append_section(editm, nullptr, G_MENU_MODEL(history));
  g_autoptr(GMenu) clipboard = g_menu_new();
  g_menu_append(clipboard, "Cut", "win.cut");
  g_menu_append(clipboard, "Copy", "win.copy");
  g_menu_append(clipboard, "Paste", "win.paste");
  g_menu_append(clipboard, "Select All", "win.select-all");
  g_menu_append_section(editm, nullptr, G_MENU_MODEL(clipboard));
  g_menu_append_submenu(submenus, "Edit", G_MENU_MODEL(editm));

  g_autoptr(GMenu) view = g_menu_new();
  g_menu_append(view, "Toggle Full Screen", "win.fullscreen");
  g_menu_append_submenu(submenus, "View", G_MENU_MODEL(view));

  g_autoptr(GMenu) window = g_menu_new();
  g_autoptr(GMenu) size = g_menu_new();
  g_menu_append(size, "Minimize", "win.minimize");
  g_menu_append(size, "Maximize", "win.maximize");
  g_menu_append_section(window, nullptr, G_MENU_MODEL(size));
  g_autoptr(GMenu) close = g_menu_new();
  // The same action as in the File menu: two items may share one name and so one handler.
  g_menu_append(close, "Close Window", "win.close");
  g_menu_append_section(window, nullptr, G_MENU_MODEL(close));
  g_menu_append_submenu(submenus, "Window", G_MENU_MODEL(window));

  g_menu_append_section(menu, nullptr, G_MENU_MODEL(submenus));

  g_autoptr(GMenu) quit = g_menu_new();
  // The key itself is handled by the close guard (window_close.cpp); the
  // attribute only shows it beside the item.
  g_autoptr(GMenuItem) quit_item = g_menu_item_new("Quit", "win.quit");
  g_menu_item_set_attribute(quit_item, "accel", "s", "<Primary>q");
  g_menu_append_item(quit, quit_item);
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(quit));
  // Stealing the pointer keeps g_autoptr from releasing the menu that is being returned.
  return G_MENU_MODEL(g_steal_pointer(&menu));
}

}  // namespace

void install_app_menu(MenuTarget* target) {
  g_autoptr(GSimpleActionGroup) group = g_simple_action_group_new();
  for (const Item& item : kItems) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(item.action, nullptr);
    // The handler travels with the action as object data, so a single callback serves the whole
    // table. The key must be spelled the same where it is read back.
    g_object_set_data(G_OBJECT(action), "veldrane-run", reinterpret_cast<gpointer>(item.run));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer target) {
                       auto run = reinterpret_cast<Handler>(g_object_get_data(G_OBJECT(a), "veldrane-run"));
                       run(static_cast<MenuTarget*>(target));
                     }),
                     target);
    // The group takes its own reference, so the local one can go at the end of each turn.
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
  }
  gtk_widget_insert_action_group(GTK_WIDGET(target->window), "win", G_ACTION_GROUP(group));

  const std::string product(target->config->product_name);
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), product.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);

  GtkWidget* button = gtk_menu_button_new();
  gtk_widget_set_name(button, "app-menu");
  gtk_widget_set_tooltip_text(button, "Main Menu");
  gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  // The button holds its own reference to the model; this one is dropped on return.
  g_autoptr(GMenuModel) model = build_menu(product);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), model);
  gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(button), TRUE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button);

  gtk_widget_show_all(header);
  // GTK expects a custom title bar before the window is realized, so this belongs ahead of showing
  // the window.
  gtk_window_set_titlebar(target->window, header);
}

}  // namespace veldrane::gtk
