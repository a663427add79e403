/*
 * Uploads the own hero's snapshot and keeps the friends listed in the answer. party_share_update
 * builds the snapshot under the game state's lock, then decides under the party lock whether it is
 * due and sets `in_flight`, so that one upload runs at a time. party_share_upload makes the
 * request on its own thread without holding a lock, then stores the result, clears the flag and
 * notifies the pages. A failed upload leaves the earlier friends in place.
 */
#include "online/party.h"

#include <fmt/format.h>

#include <string_view>

#include "app/job_thread.h"
#include "app/language.h"
#include "http/events.h"
#include "http/server.h"
#include "journal/journal.h"
#include "net/curl.h"
#include "online/base_url.h"
#include "online/live_snapshot.h"

namespace skryer {
namespace {

// Least gaps between uploads: up to five a second while the signature changes, one a second while
// it stays the same, which still refreshes the friends and the game time.
constexpr uint64_t kChangedEveryMs = 200;
constexpr uint64_t kSameEveryMs = 1000;

// Every event of the stream carries the friends, and one friend's snapshot
// is a few kilobytes: an answer past this bound is no party's.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

Result<Json> send_snapshot(const OnlineCfg& account, const Json& snapshot) {
  if (account.token.empty()) return make_error("не привязано");
  auto reply = curl_request({"--max-time", "4", "--request", "POST", "--header", "Content-Type: application/json",
                             "--data-binary", json::compact(snapshot), online_base_url(account.server) + "/api/live"},
                            account.token);
  if (!reply) return make_error(reply.error());
  if (reply->status < 200 || reply->status > 299) return make_error(fmt::format("сервер ответил {}", reply->status));
  if (reply->body.size() > kMaxAnswerBytes) return make_error(std::string(kAnswerTooLarge));
  auto answer = json::parse_bounded(reply->body);
  if (!answer) return make_error("непонятный ответ сервера");
  Json* friends = answer->is_object() && answer->contains("friends") ? &(*answer)["friends"] : nullptr;
  // An answer without a friends list is a success with no friends and empties the stored list,
  // unlike an unreadable answer, which is an error.
  if (!friends || !friends->is_array()) return Json::array();
  return std::move(*friends);
}

// Clears the in-flight flag on every way out of an upload.
class InFlight {
 public:
  explicit InFlight(http::Server& server) : server_(server) {}
  ~InFlight() {
    if (!done_) server_.party.with([](PartyShare& p) { p.in_flight = false; });
  }
  // Called once the flag is cleared by hand. Otherwise the destructor would clear it again later,
  // when another upload may already have set it.
  void done() { done_ = true; }

 private:
  http::Server& server_;
  bool done_ = false;
};

}  // namespace

void party_share_update(http::Server& server) {
  OnlineCfg account = server.online.copy();
  if (account.token.empty()) return;
  std::optional<Json> snapshot = server.gsi.with([](GsiState& s) { return build_live_snapshot(s); });
  if (!snapshot) return;
  std::string signature = change_signature(*snapshot);

  uint64_t now = http::now_ms();
  bool send = server.party.with([&](PartyShare& p) {
    // A clock that went backwards counts as no time passed; the unsigned subtraction would
    // otherwise wrap to a huge gap.
    uint64_t elapsed = now >= p.last_sent_at ? now - p.last_sent_at : 0;
    if (p.in_flight) return false;
    if (signature != p.last_sent && elapsed < kChangedEveryMs) return false;
    if (signature == p.last_sent && elapsed < kSameEveryMs) return false;
    // Set in the same locked step as the tests, so two packets cannot both start an upload. The
    // signature is recorded before the outcome is known: after a failure an unchanged state waits
    // the full second.
    p.in_flight = true;
    p.last_sent_at = now;
    p.last_sent = signature;
    return true;
  });
  if (!send) return;

  // The thread shares ownership of the server record, which therefore lives until the upload ends.
  std::shared_ptr<http::Server> share = server.weak_from_this().lock();
  Result<void> started = make_error("no share of the server record");
  if (share) {
    started = start_job_thread("party-share", [account, share, snapshot = std::move(*snapshot)]() mutable {
      party_share_upload(std::move(account), share, std::move(snapshot));
    });
  }
  if (!started) {
    // No thread runs, so no InFlight guard exists to clear the flag.
    server.party.with([](PartyShare& p) { p.in_flight = false; });
    log_warn(fmt::format("party sharing: {}", started.error()));
  }
}

void party_share_upload(OnlineCfg account, std::shared_ptr<http::Server> server, Json snapshot) {
  InFlight guard(*server);
  Result<Json> friends = send_snapshot(account, snapshot);
  std::optional<std::string> logged;
  {
    // Lock order: party, then status.
    auto party = server->party.lock();
    party->in_flight = false;
    guard.done();
    if (friends) {
      uint64_t count = friends->size();
      server->status.with([&](GsiStatus& s) {
        // Logs only a changed count: going from 0 to 2 friends writes one line, further answers
        // with 2 write none.
        if (s.friends_logged != count) {
          s.friends_logged = count;
          logged = fmt::format("party sharing: {} friend(s) in this match", count);
        }
      });
      party->friends = std::move(*friends);
      party->fetched_at = http::now_ms();
    }
  }
  if (!friends) log_warn(fmt::format("party sharing: {}", to_english(friends.error())));
  if (logged) log_info(std::move(*logged));
  http::sse_broadcast(*server);
}

}  // namespace skryer
