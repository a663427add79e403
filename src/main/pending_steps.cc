// Stand-ins for start-up steps built elsewhere; each does nothing until its
// own code replaces it. The display-rules choice already takes the built-in
// document, so the server has rules to serve.
#include "main/pending_steps.h"

#include <fmt/format.h>

#include "journal/journal.h"
#include "util/embedded.h"

namespace skryer {
namespace {

// The document's "rev" when it is an object with a non-negative integer rev.
uint64_t startup_rules_rev(const Json& doc) {
  const Json* rev = json::member(doc, "rev");
  if (!rev || !rev->is_number_integer()) return 0;
  if (rev->is_number_unsigned()) return rev->get<uint64_t>();
  int64_t v = rev->get<int64_t>();
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

}  // namespace

void on_second_instance(platform::App&, std::vector<std::string>, std::string) {}
void install_global_hotkeys(platform::App&) {}

ActiveRules choose_startup_rules(const std::optional<std::filesystem::path>&, const std::filesystem::path&) {
  ActiveRules rules;
  rules.source = "embedded";
  if (auto bytes = embedded_file("data/display-rules.json")) {
    if (auto doc = json::parse(*bytes)) rules.doc = std::move(*doc);
  }
  rules.rev = startup_rules_rev(rules.doc);
  log_info(fmt::format("display rules: rev {} ({})", rules.rev, rules.source));
  return rules;
}

void upload_records_thread(OnlineCfg, std::filesystem::path) {}
void store_network_state_callback(platform::App&, std::shared_ptr<http::Server>) {}
Result<void> create_overlay_window(platform::App&) { return {}; }
Result<void> build_tray(platform::App&) { return {}; }
void register_fixed_hotkeys(platform::App&) {}
void register_hotkeys(platform::App&) {}
void relabel_tray_menu(platform::App&) {}
void start_ui_poller(platform::App&) {}
void check_dota_connection(platform::App&) {}
void start_online_check(platform::App&) {}
void start_rules_fetch(platform::App&) {}
void start_update_check(platform::App&) {}
void open_settings_window(platform::App&) {}
void start_page_watcher(platform::App&, std::vector<PageWatch>) {}
void download_icons(platform::App&, std::vector<std::string>, std::vector<std::string>) {}

}  // namespace skryer
