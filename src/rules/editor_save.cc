#include "rules/editor_save.h"

#include <fmt/format.h>

#include <mutex>

#include "http/events.h"
#include "http/server.h"
#include "journal/journal.h"
#include "rules/copies.h"
#include "rules/document.h"

namespace skryer {

Result<SavedRules> save_editor_rules(http::Server& server, std::string_view body) {
  auto parsed = json::parse(body);
  const Json* rules = parsed ? json::member(*parsed, "rules") : nullptr;
  if (!rules) return make_error("нет поля rules");
  if (auto checked = validate_rules(*rules); !checked) return make_error(checked.error());

  Json doc = *rules;
  uint64_t rev = http::now_ms();
  doc["rev"] = rev;  // an existing member keeps its place, a new one goes last
  // The stamped revision may push the document past the size limit: refuse it
  // now rather than have the next start pass it over.
  if (auto checked = validate_rules(doc); !checked) return make_error(checked.error());

  SavedRules saved;
  {
    // Held across write and swap, so a site fetch cannot slip its copy between them.
    std::lock_guard<std::mutex> hold(server.rules_store);
    bool to_dev = dev_rules_exist(server.dev_dir);
    saved.source = to_dev ? "dev" : "site";
    auto target = to_dev ? *dev_rules_path(server.dev_dir) : cached_rules_path(server.data_dir);
    if (auto written = save_json(target, doc); !written) return make_error(written.error());
    saved.rev = rev;
    server.rules.set(ActiveRules{std::move(doc), saved.source, rev});
  }
  log_info(fmt::format("display rules: rev {} saved from the editor ({})", saved.rev, saved.source));
  http::sse_broadcast(server);
  return saved;
}

}  // namespace skryer
