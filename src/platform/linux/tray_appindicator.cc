// The tray icon and its menu through Ayatana AppIndicator. The indicator has
// no click events of its own: any click opens the menu, which a tray host
// shows from the indicator's D-Bus menu.
#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "journal/journal.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {
namespace {

constexpr const char* kIconName = "local.skryer";

std::filesystem::path g_icon_written;  // main thread only

std::filesystem::path icon_folder() {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (!base || !*base) base = std::getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  return std::filesystem::path(base) / fmt::format("local.skryer-{}-icons", getuid());
}

// The program's icon, written where the indicator can read it by path.
Result<std::filesystem::path> write_icon() {
  std::filesystem::path folder = icon_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path file = folder / (std::string(kIconName) + ".png");
  if (auto w = write_app_icon(file, 64); !w) {
    std::filesystem::remove(file, ec);    // a full disk may have left part of it
    std::filesystem::remove(folder, ec);  // only when empty
    return make_error(w.error());
  }
  g_icon_written = file;
  return file;
}

}  // namespace

void GtkDesktop::on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "skryer-id"));
  // A host's click comes with its time; a menu of our own on the screen (no
  // host, the icon in an old tray) was clicked in the event at hand.
  UserAction click;
  click.time = std::exchange(tray->click_time, 0);
  if (click.time == 0) click.time = gtk_get_current_event_time();
  if (id && tray->on_menu_item) tray->on_menu_item(id, click);
}

gboolean GtkDesktop::on_tray_item_event(GObject*, const char* name, GVariant*, guint time, gpointer data) {
  // The item's activation follows at once, with no event of its own.
  if (name && std::strcmp(name, DBUSMENU_MENUITEM_EVENT_ACTIVATED) == 0) static_cast<Tray*>(data)->click_time = time;
  return FALSE;
}

void remove_tray_icon_file() {
  if (g_icon_written.empty()) return;
  std::error_code ec;
  std::filesystem::remove(g_icon_written, ec);
  std::filesystem::remove(g_icon_written.parent_path(), ec);  // only when empty
  g_icon_written.clear();
}

Result<std::vector<uint64_t>> GtkDesktop::build_tray(TrayOptions options) {
  if (tray_) return make_error("значок в трее уже есть");
  // Without the file (a full runtime folder) the program starts all the
  // same, with the icon the installed theme has under the program's name.
  std::string icon;
  if (auto written = write_icon()) {
    icon = written->string();
    gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
  } else {
    log_warn(
        fmt::format("tray: the icon could not be written into {}, the icon theme's is used", icon_folder().string()));
    icon = kIconName;
    gtk_window_set_default_icon_name(kIconName);
  }

  auto tray = std::make_unique<Tray>();
  tray->on_menu_item = std::move(options.on_menu_item);
  tray->menu = gtk_menu_new();
  if (!tray->menu) return make_error("не удалось создать меню трея");
  for (const auto& entry : options.menu) {
    GtkWidget* item =
        entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!item) return make_error(fmt::format("не удалось создать пункт меню «{}»", entry.id));
    if (!entry.id.empty()) {
      g_object_set_data_full(G_OBJECT(item), "skryer-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&GtkDesktop::on_tray_item), tray.get());
      tray->items.push_back(item);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  }
  gtk_widget_show_all(tray->menu);

  std::string id = "local.skryer." + options.id;
  // The icon by its file path: the indicator's own theme-path handling reads
  // past the end of GTK's search-path list.
  AppIndicator* indicator = app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return make_error("не удалось создать значок в трее");
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu));
  // The menu as the indicator exports it, one item for each of ours: a host
  // tells the time of a click only there.
  DbusmenuServer* server = nullptr;
  g_object_get(indicator, "dbus-menu-server", &server, nullptr);
  if (server) {
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    if (root) {
      for (GList* child = dbusmenu_menuitem_get_children(root); child; child = child->next)
        g_signal_connect(child->data, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(&GtkDesktop::on_tray_item_event),
                         tray.get());
      g_object_unref(root);
    }
    g_object_unref(server);
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray->indicator = G_OBJECT(indicator);
  std::vector<uint64_t> handles;
  for (size_t i = 0; i < tray->items.size(); ++i) handles.push_back(i + 1);
  tray_ = std::move(tray);
  return handles;
}

Result<void> GtkDesktop::set_tray_item_text(uint64_t item, const std::string& text) {
  if (!tray_) return make_error("значка в трее нет");
  if (item == 0 || item > tray_->items.size()) return make_error(fmt::format("нет пункта меню {}", item));
  gtk_menu_item_set_label(GTK_MENU_ITEM(tray_->items[item - 1]), text.c_str());
  return {};
}

}  // namespace skryer::platform::gtk
