// Stand-ins for start-up steps built elsewhere; each does nothing until its
// own code replaces it. The display-rules choice already takes the built-in
// document, so the server has rules to serve.
#include "main/pending_steps.h"

#include <fmt/format.h>

#include "journal/journal.h"
#include "rules/document.h"

namespace skryer {

ActiveRules choose_startup_rules(const std::optional<std::filesystem::path>&, const std::filesystem::path&) {
  // Only the built-in document for now; the developer and cached copies join
  // the choice with the rules store.
  ActiveRules rules;
  rules.doc = embedded_rules();
  rules.source = "embedded";
  rules.rev = rules_rev(rules.doc);
  log_info(fmt::format("display rules: rev {} ({})", rules.rev, rules.source));
  return rules;
}

void upload_records_thread(OnlineCfg, std::filesystem::path) {}
void upload_records_and_refresh(platform::App&, OnlineCfg, std::filesystem::path) {}
void store_network_state_callback(platform::App&, std::shared_ptr<http::Server>) {}
void check_dota_connection(platform::App&) {}
void start_online_check(platform::App&) {}
void start_rules_fetch(platform::App&) {}
void pair_with_code(platform::App&, std::string) {}
void open_site_in_browser(platform::App&) {}
void open_in_browser(std::string) {}
void open_folder(std::filesystem::path) {}
void start_connect_dota_once(platform::App&) {}
void sign_out_site(platform::App&) {}
void rebind_hotkey(platform::App&, std::string, std::string) {}
void set_hotkey_enabled(platform::App&, std::string, bool) {}
void start_log_report(platform::App&, std::string) {}
void download_icons(platform::App&, std::vector<std::string>, std::vector<std::string>) {}

}  // namespace skryer
