#include "shell/open_external.h"

#include "app/app_state.h"
#include "online/base_url.h"
#include "platform/platform.h"

namespace skryer {
namespace {

void xdg_open(std::string target) {
  // One argument, never a command line: whatever the text holds stays data.
  (void)platform::current().processes().start_detached("xdg-open", {std::move(target)}, false);
}

}  // namespace

void open_site_in_browser(platform::App& app) {
  std::string server = app_state(app).settings.with([](Settings& s) { return s.online.server; });
  xdg_open(online_base_url(server));
}

void open_in_browser(std::string address) { xdg_open(std::move(address)); }

void open_folder(std::filesystem::path folder) {
  if (folder.empty()) return;
  xdg_open(folder.string());
}

}  // namespace skryer
