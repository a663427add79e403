/*
 * Links the program to an account of the online service and keeps that link current. Pairing
 * trades a typed code for a token, stores it and starts a check that asks the service about the
 * account. Each account change made here goes through save_account_change, which saves the
 * settings, gives the running server a copy and refreshes the overlay and tray. Requests run
 * without the settings lock, so a check compares the token again before it stores its outcome.
 */
#include "online/account.h"

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/background.h"
#include "app/job_thread.h"
#include "app/language.h"
#include "app/notices.h"
#include "http/server.h"
#include "journal/journal.h"
#include "json/json.h"
#include "net/curl.h"
#include "online/base_url.h"
#include "platform/app.h"
#include "platform/platform.h"
#include "record/record_upload.h"
#include "rules/exchange.h"

namespace skryer {
namespace {

constexpr std::string_view kNotSignedIn = "не привязано";
constexpr std::string_view kNoToken = "в ответе нет токена";

std::string server_returned(uint16_t status) { return fmt::format("сервер ответил {}", status); }

// The pointer leads into the given value, which must outlive it; null means the member is missing
// or not a string.
const std::string* text_member(const Json& value, std::string_view key) {
  const Json* v = json::member(value, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The token of a pairing answer, or the error that refuses it.
Result<std::pair<std::string, std::string>> read_pairing_answer(const CurlReply& reply) {
  if (reply.status == 404) return make_error("код не найден или устарел");
  if (reply.status < 200 || reply.status > 299) return make_error(server_returned(reply.status));
  auto answer = json::parse_bounded(reply.body);
  if (!answer) return make_error("непонятный ответ сервера");
  const std::string* token = text_member(*answer, "token");
  // A control character would end the line that hands the token to curl.
  if (!token || token->empty() || !token_is_sendable(*token)) return make_error(std::string(kNoToken));
  const std::string* name = text_member(*answer, "name");
  return std::make_pair(*token, name ? *name : std::string());
}

Result<std::pair<std::string, std::string>> pair_request(const std::string& base, const std::string& code) {
  std::string cleaned = clean_pairing_code(code);
  // Counted after cleaning: "ab-12" becomes "AB12" and passes, while "a--1" leaves two characters
  // and is refused before any request is sent.
  if (cleaned.size() < 4) return make_error("введите код с сайта");
  std::string body = json::compact(Json{{"code", cleaned}});
  // The address has to stay last, since curl_request takes the last option as the address when it
  // chooses the redirect rules.
  auto reply = curl_request({"--request", "POST", "--header", "Content-Type: application/json", "--data", body,
                             online_base_url(base) + "/api/pair"});
  if (!reply) return make_error(reply.error());
  return read_pairing_answer(*reply);
}

// Leaves the stored account alone, so a failed attempt does not undo an earlier pairing.
void pairing_failed(platform::App& app, const std::string& error) {
  log_warn(fmt::format("site sign-in with code: {}", to_english(error)));
  app_state(app).online_error.set(error);
  notify::push_settings_page_state(app);
}

// Only kRevoked clears the account; kUndecided changes nothing, so a lost connection does not sign
// the user out.
enum class Outcome { kValid, kRevoked, kUndecided };

struct SignIn {
  Outcome outcome = Outcome::kUndecided;
  std::string text;  // the Russian text of every outcome but valid
  std::string name;
  bool admin = false;
};

SignIn undecided(std::string text) { return {Outcome::kUndecided, std::move(text), "", false}; }
SignIn revoked(std::string text) { return {Outcome::kRevoked, std::move(text), "", false}; }

SignIn read_sign_in(const OnlineCfg& account, const Result<CurlReply>& reply) {
  if (!reply) return undecided(reply.error());
  switch (reply->status) {
    case 200: {
      Json answer = json::parse_bounded(reply->body).value_or(Json());
      const std::string* name = text_member(answer, "name");
      const Json* admin = json::member(answer, "admin");
      // A missing name stays empty and the caller keeps the old one, but a missing admin flag
      // counts as false.
      return {Outcome::kValid, "", name ? *name : "", admin && admin->is_boolean() && admin->get<bool>()};
    }
    case 404:
      // Hands back the stored name and flag, so the caller finds no difference and saves nothing.
      return {Outcome::kValid, "", account.name, account.admin};
    case 401:
      return revoked("вход сброшен: получите новый код на сайте");
    case 403: {
      Json answer = json::parse_bounded(reply->body).value_or(Json());
      const std::string* banned = text_member(answer, "banned");
      if (banned && !banned->empty()) return revoked(fmt::format("аккаунт заблокирован: {}", *banned));
      return revoked("аккаунт заблокирован");
    }
    default:
      return undecided(server_returned(reply->status));
  }
}

// The server address is kept.
void clear_account(OnlineCfg& online) {
  online.token.clear();
  online.name.clear();
  online.admin = false;
}

}  // namespace

std::string clean_pairing_code(std::string_view code) {
  std::string out;
  for (char ch : code) {
    if (ch >= 'a' && ch <= 'z')
      out += static_cast<char>(ch - 'a' + 'A');
    else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
      out += ch;
  }
  return out;
}

bool save_account_change(platform::App& app, const std::function<bool(OnlineCfg&)>& change) {
  AppState& state = app_state(app);
  OnlineCfg copy;
  {
    // Held from the change to the save, so another thread's change cannot slip in between. The
    // callback runs under this lock and must not take it again.
    auto settings = state.settings.lock();
    // Returning false skips the save and every notification, so the callback must decide before it
    // modifies anything.
    if (!change(settings->online)) return false;
    save_settings(state.settings_path, *settings, *state.credentials);
    copy = settings->online;
  }
  // The settings lock is released before the server's online lock is taken.
  if (auto server = app.managed<http::Server>()) {
    server->online.set(copy);
    // Any saved change with a token starts an upload, a new name included; a sign-out does not.
    // The thread gets its own copies because it may outlast this call.
    if (!copy.token.empty()) {
      (void)start_job_thread("record-upload",
                             [copy, folder = server->records_dir] { upload_records_thread(copy, folder); });
    }
  }
  notify::push_overlay_settings(app);
  notify::relabel_tray_menu(app);
  return true;
}

void pair_with_code(platform::App& app, std::string base, std::string code) {
  auto paired = pair_request(base, code);
  if (!paired) return pairing_failed(app, paired.error());
  log_info("site sign-in with code: ok");
  const auto& [token, name] = *paired;
  save_account_change(app, [&token = token, &name = name](OnlineCfg& online) {
    online.token = token;
    online.name = name;
    // The flag of a previously linked account must not pass to the new one; the check started
    // below brings the real value.
    online.admin = false;
    return true;
  });
  // Must follow the save, because it reads the token from the settings.
  start_online_check(app);
  start_rules_fetch(app);
}

void start_pairing(platform::App& app, std::string base, std::string code) {
  platform::App* handle = &app;
  auto started = start_job_thread(background_threads(app), "pairing",
                                  [handle, base, code] { pair_with_code(*handle, base, code); });
  if (!started) pairing_failed(app, started.error());
}

void start_online_check(platform::App& app) {
  // A copy, so the lock is not held during the request and the outcome can later be matched to
  // this token.
  OnlineCfg account = app_state(app).settings.with([](Settings& s) { return s.online; });
  if (account.token.empty()) return;
  platform::App* handle = &app;
  auto started = start_job_thread(background_threads(app), "sign-in-check",
                                  [handle, account] { check_site_sign_in(*handle, account); });
  if (!started) log_warn(fmt::format("site sign-in: could not check ({})", started.error()));
}

void check_site_sign_in(platform::App& app, OnlineCfg account) {
  SignIn result;
  if (account.token.empty()) {
    result = undecided(std::string(kNotSignedIn));
  } else {
    // The 15 seconds come after curl_request's own 30 on the command line, and curl uses the last
    // value given.
    result = read_sign_in(
        account, curl_request({"--max-time", "15", online_base_url(account.server) + "/api/me"}, account.token));
  }
  // The outcome is the checked account's: it lands only while the settings
  // still hold that token, never on an account linked meanwhile.
  auto still_checked = [&](const OnlineCfg& online) { return online.token == account.token; };
  switch (result.outcome) {
    case Outcome::kValid: {
      log_info(fmt::format("site sign-in: valid{}", result.admin ? ", admin" : ""));
      std::string name = result.name.empty() ? account.name : result.name;
      // Without a difference there is nothing to write, and no upload is started by the save.
      if (name == account.name && result.admin == account.admin) return;
      bool saved = save_account_change(app, [&](OnlineCfg& online) {
        // Tested under the settings lock, so the token cannot change between the test and the
        // write.
        if (!still_checked(online)) return false;
        online.name = name;
        online.admin = result.admin;
        return true;
      });
      if (saved) notify::push_settings_page_state(app);
      return;
    }
    case Outcome::kUndecided:
      log_warn(fmt::format("site sign-in: could not check ({})", to_english(result.text)));
      return;
    case Outcome::kRevoked: {
      log_warn(fmt::format("site sign-in: {}", to_english(result.text)));
      bool still = app_state(app).settings.with([&](Settings& s) { return still_checked(s.online); });
      // Keeps the error of an old account from showing on one linked since. The test is repeated
      // inside the change below, as the lock is free in between.
      if (!still) return;
      // Set before the save, so the notifications it sends already find the text.
      app_state(app).online_error.set(result.text);
      save_account_change(app, [&](OnlineCfg& online) {
        if (!still_checked(online)) return false;
        clear_account(online);
        return true;
      });
      return;
    }
  }
}

// Clears the link on this side only and sends the service nothing. It saves and notifies even when
// no account was linked.
void sign_out_site(platform::App& app) {
  save_account_change(app, [](OnlineCfg& online) {
    clear_account(online);
    return true;
  });
}

}  // namespace skryer
