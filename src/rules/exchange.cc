/*
 * Exchanges the display rules with the site in both directions. A fetch validates the site's
 * document, and a newer one is written to the cached copy, put in force and broadcast; a publish
 * sends the document in force through a temporary file. Fetches take the server's rules_store lock
 * for the comparison and swap, while publishes queue on a lock of their own.
 */
#include "rules/exchange.h"

#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "app/job_thread.h"
#include "app/language.h"
#include "http/events.h"
#include "http/server.h"
#include "journal/journal.h"
#include "net/curl.h"
#include "online/base_url.h"
#include "platform/app.h"
#include "platform/platform.h"
#include "rules/copies.h"
#include "rules/document.h"
#include "util/files.h"
#include "util/text.h"

namespace skryer {
namespace {

// One publish at a time: they share the body file's name.
std::mutex g_publish;

std::string rules_address(const OnlineCfg& account) { return online_base_url(account.server) + "/api/display-rules"; }

Result<void> publish_answer(const CurlReply& reply) {
  if (reply.status >= 200 && reply.status <= 299) return {};
  switch (reply.status) {
    case 400:
      return make_error(fmt::format("сайт не принял правила: {}", utf8_prefix(reply.body, 200)));
    case 401:
      return make_error("токен не принят: привяжите заново");
    case 403:
      return make_error("нет прав: выкладывать правила может только админ сайта");
    default:
      return make_error(fmt::format("сервер ответил {}", reply.status));
  }
}

Result<uint64_t> publish_copy(const OnlineCfg& account, const Json& doc) {
  if (account.token.empty()) return make_error("не привязано");
  std::lock_guard<std::mutex> one(g_publish);
  // The process id keeps two running programs from writing the same body file; within one process
  // the lock above does that.
  std::filesystem::path body = platform::current().folders().temp() / fmt::format("skryer-rules-{}.json", ::getpid());
  if (auto written = write_private_file(body, json::compact(doc)); !written) return make_error(written.error());
  auto reply = curl_request({"--request", "POST", "--header", "Content-Type: application/json", "--data-binary",
                             "@" + body.string(), rules_address(account)},
                            account.token);
  // Removed before the reply is looked at, so a failed request does not leave the body behind; a
  // failure to remove it is ignored.
  std::error_code ec;
  std::filesystem::remove(body, ec);
  if (!reply) return make_error(reply.error());
  if (auto accepted = publish_answer(*reply); !accepted) return make_error(accepted.error());
  return rules_rev(doc);
}

}  // namespace

Result<bool> fetch_display_rules(http::Server& server) {
  OnlineCfg account = server.online.copy();
  // Sent without the account's token, unlike a publish, and given up after 15 seconds.
  auto reply = curl_request({"--max-time", "15", rules_address(account)});
  if (!reply) return make_error(reply.error());
  // The site having no document is an ordinary outcome: false means that nothing changed, not that
  // the fetch failed.
  if (reply->status == 404) return false;
  if (reply->status != 200) return make_error(fmt::format("сервер ответил {}", reply->status));
  auto doc = json::parse_bounded(reply->body);
  if (!doc) return make_error("непонятный ответ сервера");
  auto rev = validate_rules(*doc);
  if (!rev) return make_error(rev.error());
  {
    // Comparison, write and swap in one hold that editor saves take too: a save
    // landing meanwhile is never overwritten by an older site copy.
    std::lock_guard<std::mutex> hold(server.rules_store);
    uint64_t active = server.rules.with([](ActiveRules& r) { return r.rev; });
    // With revision 7 in force, a site copy at 6 or 7 is ignored and one at 8 goes on.
    if (*rev <= active) return false;
    // The file comes before the swap: if the write fails, the old rules stay in force, and a later
    // fetch still sees the site's revision as newer.
    if (auto written = save_json(cached_rules_path(server.data_dir), *doc); !written)
      return make_error(written.error());
    server.rules.set(ActiveRules{std::move(*doc), "site", *rev});
  }
  log_info(fmt::format("display rules: rev {} from the site", *rev));
  http::sse_broadcast(server);
  return true;
}

Result<uint64_t> publish_display_rules(http::Server& server) {
  OnlineCfg account = server.online.copy();
  // Copied under the lock, so the slow request runs without holding it and sends one consistent
  // document even if the rules change meanwhile.
  Json doc = server.rules.with([](ActiveRules& r) { return r.doc; });
  auto published = publish_copy(account, doc);
  if (published)
    log_info(fmt::format("display rules: rev {} published to the site", *published));
  else
    log_warn(fmt::format("display rules: not published: {}", to_english(published.error())));
  return published;
}

void start_rules_fetch(platform::App& app) {
  std::shared_ptr<http::Server> server = app.managed<http::Server>();
  if (!server) return;
  // The fetch itself needs no token, but at this entry point an unlinked account starts none.
  bool linked = server->online.with([](OnlineCfg& o) { return !o.token.empty(); });
  if (!linked) return;
  // Holds only a share of the server record, so it runs detached; as a job
  // thread it is counted, and tests wait for it.
  auto started = start_job_thread("rules-fetch", [server] {
    auto fetched = fetch_display_rules(*server);
    if (!fetched)
      log_warn(fmt::format("display rules: not fetched from the site ({})", rules_message_in_english(fetched.error())));
  });
  if (!started) log_warn(fmt::format("display rules: not fetched from the site ({})", started.error()));
}

}  // namespace skryer
