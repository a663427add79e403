/*
 * Turns the rules routes into calls to the save, fetch and publish code and wraps each outcome in
 * a status and a JSON body. A failed operation becomes a 400 with its message, and a path that
 * matches no route gets the default answer, 404 without a body.
 */
#include "rules/store.h"

#include "http/server.h"
#include "online/base_url.h"
#include "rules/copies.h"
#include "rules/document.h"
#include "rules/editor_save.h"
#include "rules/exchange.h"

namespace skryer {
namespace {

RulesAnswer failed(const std::string& text) {
  Json body = Json::object();
  body["error"] = text;
  return {400, std::move(body)};
}

}  // namespace

RulesAnswer rules_request(http::Server& server, std::string_view path, std::string_view body) {
  Json answer = Json::object();
  if (path == "/rules") {
    auto saved = save_editor_rules(server, body);
    if (!saved) return failed(saved.error());
    answer["rev"] = saved->rev;
    answer["source"] = saved->source;
    return {200, std::move(answer)};
  }
  if (path == "/rules/fetch") {
    auto fetched = fetch_display_rules(server);
    if (!fetched) return failed(fetched.error());
    answer["changed"] = *fetched;
    // Sent even when `changed` is false: this is the revision of whatever document is active at
    // this moment.
    answer["rev"] = server.rules.with([](ActiveRules& r) { return r.rev; });
    return {200, std::move(answer)};
  }
  if (path == "/rules/publish") {
    auto published = publish_display_rules(server);
    if (!published) return failed(published.error());
    answer["rev"] = *published;
    return {200, std::move(answer)};
  }
  return {};
}

std::optional<Json> rules_info_json(http::Server& server) {
  // Asked before the locks are taken, so none of them is held during this check.
  bool dev = dev_rules_exist(server.dev_dir);
  Json info = Json::object();
  // Lock order: rules, then online, then lang.
  server.rules.with([&](ActiveRules& rules) {
    server.online.with([&](OnlineCfg& online) {
      // copy() takes the last lock of the order for the call alone; the string is ours and can be
      // moved into `info`.
      std::string lang = server.lang.copy();
      info["rev"] = rules.rev;
      info["source"] = rules.source;
      info["dev"] = dev;
      info["linked"] = !online.token.empty();
      info["admin"] = online.admin;
      info["server"] = online_base_url(online.server);
      info["lang"] = std::move(lang);
      info["embeddedRev"] = rules_rev(embedded_rules());
    });
  });
  return info;
}

std::optional<Json> rules_embedded_json() {
  Json doc = embedded_rules();
  if (doc.is_null()) return std::nullopt;
  return doc;
}

}  // namespace skryer
