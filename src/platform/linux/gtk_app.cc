#include "platform/linux/gtk_app.h"

#include <X11/Xlib.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "journal/journal.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "util/save_gate.h"

#include "platform/linux/gtk_desktop.h"
#include "platform/linux/x11_screen_capture.h"

namespace skryer::platform {
namespace gtk {
namespace {

void on_monitors_changed(GdkScreen*, gpointer self) { static_cast<GtkDesktop*>(self)->refresh_primary(); }

GtkDesktop* g_desktop = nullptr;
X11ScreenCapture g_capture;

// A logout, a closed terminal or Ctrl+C ends the program as its Quit does,
// without waiting for the page commands queued before it.
gboolean on_quit_signal(gpointer app) {
  static_cast<GtkApp*>(app)->quit_now(0);
  return G_SOURCE_CONTINUE;
}

std::string g_display_name;

// Xlib ends the process once this returns, and GDK's own handler would end
// it without a word in the log: the end is written down, the saves in
// flight finish and the runtime files go first.
int on_display_lost(Display*) {
  journal_write("ERROR", fmt::format("X display {} lost (the X server ended or the session closed): the program ends",
                                     g_display_name));
  (void)end_saves(std::chrono::seconds(5));
  remove_tray_icon_file();
  current().single_instance().release();
  std::fflush(nullptr);
  ::_exit(1);
}

}  // namespace

GtkApp::GtkApp() : main_thread_(std::this_thread::get_id()) {
  g_desktop = new GtkDesktop(*this);
  install_desktop(g_desktop);
  install_screen_capture(&g_capture);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_quit_signal, this);
}

GtkApp::~GtkApp() {
  install_screen_capture(nullptr);
  install_desktop(nullptr);
  delete g_desktop;
  g_desktop = nullptr;
}

std::optional<MonitorInfo> GtkApp::primary_monitor() {
  auto m = g_desktop->primary_monitor();
  if (!m || !*m) return std::nullopt;
  const Monitor& mon = **m;
  return MonitorInfo{static_cast<int>(mon.frame.width), static_cast<int>(mon.frame.height), mon.scale};
}

GtkDesktop::GtkDesktop(GtkApp& app) : app_(app) {
  refresh_primary();
  g_signal_connect(gdk_screen_get_default(), "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(&GtkDesktop::on_composited_changed),
                   this);
}

GtkDesktop::~GtkDesktop() {
  g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
  stop_compositor_wait();
}

}  // namespace gtk

Result<std::unique_ptr<App>> make_gtk_app() {
  static bool made = false;
  if (made) return make_error("приложение уже создано");
  // Key grabs, input shapes and the foreground query need X11; a Wayland
  // session serves through XWayland.
  gdk_set_allowed_backends("x11");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return make_error("нет дисплея X11: переменная DISPLAY не задана");
  // The web views paint their layers on the processor and only put them
  // together through GL. A GPU, where there is one, is the game's; without
  // one, painting through the software GL first compiles its shaders, which
  // at a match's first packets costs about as much as the page's own work.
  set_own_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  if (!gtk_init_check(nullptr, nullptr)) return make_error(fmt::format("не удалось открыть дисплей X11 «{}»", display));
  gtk::g_display_name = display;
  XSetIOErrorHandler(gtk::on_display_lost);
  made = true;
  return std::unique_ptr<App>(std::make_unique<gtk::GtkApp>());
}

}  // namespace skryer::platform
