/*
 * Asks the service for its latest release with one curl run and sorts the answer into a failure,
 * no release or a newer release. start_update_check raises the checking flag under the update lock
 * and hands the request to a thread of the shared job group; check_for_update clears the flag and
 * stores the outcome under the same lock. The settings page is pushed after both steps, once the
 * lock is released.
 */
#include "online/update_check.h"

#include <fmt/format.h>

#include <memory>
#include <variant>

#include "app/app_state.h"
#include "app/language.h"
#include "app/notices.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "net/curl.h"
#include "online/base_url.h"
#include "online/update_version.h"
#include "platform/app.h"
#include "util/text.h"

namespace skryer {
namespace {

// The group type is the key under which the application keeps it.
struct UpdateJobs {
  ThreadGroup group;
};

struct NoRelease {};
struct Failure {
  std::string text;
};
using CheckOutcome = std::variant<Failure, NoRelease, Release>;

// The exit code is not looked at here: a run that got no HTTP answer shows as status 000 or an
// empty one.
CheckOutcome outcome_of(const Result<CurlOutput>& run) {
  if (!run) return Failure{run.error()};
  if (run->too_large) return Failure{"непонятный ответ сайта: слишком большой"};
  auto [body, status_line] = split_status_line(utf8_lossy(run->out));
  std::string status = split_redirect(status_line).first;
  if (status == "200") {
    std::optional<Release> release = read_release(body);
    if (!release) return Failure{"непонятный ответ сайта"};
    // Tested before the version, so an incomplete release is a failure even when it is not newer.
    // SHA-256 in hexadecimal has 64 digits; a text of another length could not match after the
    // download.
    if (release->url.empty() || release->sha256.size() != 64) return Failure{"сайт не дал ссылку на установщик"};
    if (is_newer_version(release->version, SKRYER_VERSION)) return *release;
    return NoRelease{};
  }
  if (status == "404") return NoRelease{};
  if (status == "000" || status.empty()) return Failure{"нет связи с сайтом"};
  return Failure{fmt::format("сайт ответил {}", status)};
}

}  // namespace

ThreadGroup& update_jobs(platform::App& app) {
  if (auto jobs = app.managed<UpdateJobs>()) return jobs->group;
  // Two first callers may race here; the application keeps the first.
  app.manage(std::make_shared<UpdateJobs>());
  // Read back from the application, because manage drops this thread's record when another thread
  // registered one first.
  return app.managed<UpdateJobs>()->group;
}

void start_update_check(platform::App& app) {
  {
    // The flags are tested and set under one lock, so two callers at once cannot both start a
    // check.
    auto update = app_state(app).update.lock();
    if (update->checking || update->installing) return;
    update->checking = true;
    update->error.clear();
  }
  notify::push_settings_page_state(app);
  platform::App* handle = &app;
  const bool started = update_jobs(app).start([handle](std::stop_token) {
    set_thread_name("update-check");
    run_thread_body("update check", [handle] { check_for_update(*handle); });
  });
  // Only a program that is ending refuses new threads.
  if (!started) app_state(app).update.lock()->checking = false;
}

void check_for_update(platform::App& app) {
  AppState& state = app_state(app);
  const std::string base = online_base_url(state.settings.lock()->online.server);
  const std::string address = base + "/api/latest";
  // No token goes with the check, so curl follows a release that moved.
  std::vector<std::string> args = {"--silent", "--show-error"};
  for (std::string& o : redirect_options(address)) args.push_back(std::move(o));
  args.insert(args.end(),
              {"--max-time", "20", "--user-agent", fmt::format("Skryer/{}", SKRYER_VERSION), "--max-filesize",
               std::to_string(kAnswerMaxBytes), "--output", "-", "--write-out", std::string(kStatusWriteOut), address});
  CheckOutcome outcome = outcome_of(run_curl(args, /*log=*/true));
  {
    auto update = state.update.lock();
    update->checking = false;
    // A failure leaves `latest` as it was, so a release found earlier stays on offer; a finished
    // check without a newer one withdraws it.
    if (auto* failure = std::get_if<Failure>(&outcome)) {
      update->error = failure->text;
      log_warn(fmt::format("update: check failed: {}", to_english(failure->text)));
    } else if (std::holds_alternative<NoRelease>(outcome)) {
      update->latest.reset();
      update->checked = true;
      log_info("update: latest version installed");
    } else {
      Release& release = std::get<Release>(outcome);
      // Logged before the move below, which may leave the version text empty.
      log_info(fmt::format("update: {} is available", release.version));
      update->latest = std::move(release);
      update->checked = true;
    }
  }
  notify::push_settings_page_state(app);
}

}  // namespace skryer
