/*
 * Collects the newest log files into one text, cuts it to a size limit and posts it with the
 * user's comment from a background thread. start_log_report sets `sending` and starts the thread;
 * send_log_report picks the folder, and send_log_report_from does the work and passes the outcome
 * to finish_report, which clears `sending` and refreshes the settings page. Because the flag is
 * tested and set under the report state's lock, start_log_report does not start a second report
 * while one is under way.
 */
#include "online/report.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "app/app_state.h"
#include "app/background.h"
#include "app/job_thread.h"
#include "app/language.h"
#include "app/logs_folder.h"
#include "app/notices.h"
#include "journal/journal.h"
#include "json/json.h"
#include "net/curl.h"
#include "online/base_url.h"
#include "platform/platform.h"
#include "util/files.h"
#include "util/text.h"

namespace skryer {
namespace {

// Counts files, not calendar days: days without a log file do not use up the limit.
constexpr size_t kNewestDays = 3;

Result<void> post_report(const OnlineCfg& account, const std::string& comment, const std::string& log) {
  // The process id keeps the files of two running copies apart.
  const std::filesystem::path body_file =
      platform::current().folders().temp() / fmt::format("skryer-report-{}.json", ::getpid());
  std::string body = json::compact(Json{{"version", SKRYER_VERSION}, {"comment", comment}, {"log", log}});
  // The temporary folder is shared: a planted link or file of that name is never followed.
  if (auto written = write_private_file(body_file, body); !written) return written;
  auto reply =
      curl_request({"--max-time", "60", "--request", "POST", "--header", "Content-Type: application/json",
                    "--data-binary", "@" + body_file.string(), online_base_url(account.server) + "/api/report"},
                   account.token);
  std::error_code ec;
  // Removed before the reply is examined, so every outcome of the request cleans up. A failed
  // removal is ignored and does not change the result.
  std::filesystem::remove(body_file, ec);
  if (!reply) return make_error(reply.error());
  uint16_t status = reply->status;
  if (status >= 200 && status <= 299) return {};
  if (status == 401 || status == 403) return make_error(std::string(kTokenRejected));
  if (status == 413) return make_error("журнал слишком большой");
  if (status == 429) return make_error("слишком много отчётов за сутки — попробуйте завтра");
  return make_error(fmt::format("сервер ответил {}", status));
}

Result<void> report(platform::App& app, const std::string& comment,
                    const std::optional<std::filesystem::path>& logs_folder) {
  // Copied under the settings lock, so that the lock is not held during the upload of up to 60
  // seconds.
  OnlineCfg account = app_state(app).settings.with([](Settings& s) { return s.online; });
  std::string log = cut_log_text(gather_log_text(logs_folder));
  if (log.empty()) return make_error("журнал пуст");
  if (account.token.empty()) return make_error("не привязано");
  return post_report(account, comment, log);
}

// The page gets the error text as it is, the journal its English form. `sent` needs no reset on
// failure, as start_log_report has already cleared it.
void finish_report(platform::App& app, const Result<void>& outcome) {
  if (!outcome) log_warn(fmt::format("log not sent: {}", to_english(outcome.error())));
  app_state(app).report.with([&](ReportState& r) {
    r.sending = false;
    if (outcome)
      r.sent = true;
    else
      r.error = outcome.error();
  });
  notify::push_settings_page_state(app);
}

// Clears `sending` should the report end by an exception.
class SendingGuard {
 public:
  explicit SendingGuard(platform::App& app) : app_(app) {}
  ~SendingGuard() {
    if (!done_) app_state(app_).report.with([](ReportState& r) { r.sending = false; });
  }
  void done() { done_ = true; }

 private:
  platform::App& app_;
  bool done_ = false;
};

}  // namespace

std::string gather_log_text(const std::optional<std::filesystem::path>& logs_folder) {
  if (!logs_folder) return "";
  std::vector<std::filesystem::path> files;
  LogFileWalker listing(*logs_folder);
  while (auto file = next_log_file(listing)) files.push_back(std::move(*file));
  // The cut below keeps the end of the list, so file names must sort by date. Of five files, the
  // first two are dropped.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
  if (files.size() > kNewestDays) files.erase(files.begin(), files.end() - kNewestDays);
  std::string text;
  for (const auto& file : files) {
    // An unreadable file still gets its heading, with nothing under it. Bytes that are not valid
    // UTF-8 are replaced, since the text goes into JSON.
    std::string content = utf8_lossy(read_file(file).value_or(""));
    text += fmt::format("===== {} =====\n{}", utf8_lossy(file.filename().native()), content);
    if (text.back() != '\n') text += '\n';
  }
  return text;
}

std::string cut_log_text(std::string text) {
  if (text.size() <= kReportLogBytes) return text;
  // Keeps the end of the text, where the newest lines are. With 100 bytes too many, `start` is
  // 100, then moves past UTF-8 continuation bytes so that no character is split.
  size_t start = text.size() - kReportLogBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  // Moves on to a whole line: a break at 130 makes the text begin at 131. Without a break the cut
  // stays where it is.
  size_t line_break = text.find('\n', start);
  if (line_break != std::string::npos) start = line_break + 1;
  return "... beginning cut off ...\n" + text.substr(start);
}

void start_log_report(platform::App& app, std::string comment) {
  AppState& state = app_state(app);
  // Test and set happen in one locked step, so two quick requests start one report.
  bool start = state.report.with([](ReportState& r) {
    if (r.sending) return false;
    r.error.clear();
    r.sending = true;
    r.sent = false;
    return true;
  });
  if (!start) return;
  notify::push_settings_page_state(app);
  // The thread holds a plain pointer, so the app must outlive it.
  platform::App* handle = &app;
  auto started = start_job_thread(background_threads(app), "log-report",
                                  [handle, comment = std::move(comment)] { send_log_report(*handle, comment); });
  // Without a thread nothing else would clear `sending`, and later reports would be refused.
  if (!started) finish_report(app, Result<void>(make_error(started.error())));
}

void send_log_report(platform::App& app, std::string comment) {
  std::optional<std::filesystem::path> folder;
  // Without a journal or folder this stays unset, the gathered text is empty and the report ends
  // with the empty-log error.
  if (journal_instance() && !logs_folder().empty()) folder = logs_folder();
  send_log_report_from(app, std::move(comment), folder);
}

void send_log_report_from(platform::App& app, std::string comment,
                          const std::optional<std::filesystem::path>& logs_folder) {
  SendingGuard guard(app);
  log_info("sending the log to the developer");
  Result<void> outcome = report(app, comment, logs_folder);
  // finish_report clears the flag together with storing the outcome. The guard must not do so
  // afterwards, when a new report may have set it.
  guard.done();
  finish_report(app, outcome);
}

}  // namespace skryer
