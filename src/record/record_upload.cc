#include "record/record_upload.h"

#include <fmt/format.h>

#include <atomic>

#include "app/language.h"
#include "app/notices.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "net/curl.h"
#include "online/base_url.h"
#include "record/record_files.h"
#include "util/text.h"

namespace skryer {
namespace {

constexpr size_t kBodyShown = 200;  // characters of an unexpected answer kept in the error

// True while a pass over the pending records runs, in the whole process.
std::atomic<bool> g_upload_gate{false};

std::filesystem::path sent_name(std::filesystem::path path) { return path.replace_extension(".sent"); }

}  // namespace

Result<void> upload_match_record(const OnlineCfg& account, const std::filesystem::path& path) {
  if (account.token.empty()) return make_error("не привязано");
  auto reply = curl_request({"--request", "POST", "--header", "Content-Type: application/json", "--data-binary",
                             "@" + path.string(), online_base_url(account.server) + "/api/matches"},
                            account.token);
  if (!reply) return make_error(reply.error());
  uint16_t status = reply->status;
  if ((status >= 200 && status <= 299) || status == 409) {
    // A rename that fails leaves the file pending; the next pass sends it
    // again and the service answers 409.
    std::error_code ec;
    std::filesystem::rename(path, sent_name(path), ec);
    return {};
  }
  if (status == 401) return make_error("токен не принят: привяжите заново");
  return make_error(fmt::format("сервер ответил {}: {}", status, utf8_prefix(reply->body, kBodyShown)));
}

void upload_pending_records(const OnlineCfg& account, const std::filesystem::path& folder) {
  // A disk that was full may have room again: what could not be saved is sent too.
  save_unsaved_records(folder);
  if (account.token.empty()) return;
  if (g_upload_gate.exchange(true)) return;
  struct OpenGateAtEnd {
    ~OpenGateAtEnd() { g_upload_gate.store(false); }
  } open_gate_at_end;
  auto pending = list_pending_records(folder);
  for (const auto& path : pending) (void)upload_match_record(account, path);
  if (!pending.empty()) notify_records_changed();
}

void upload_record_thread(OnlineCfg account, std::filesystem::path path, std::string file_name) {
  set_thread_name("record-upload");
  run_thread_body("record upload", [&] {
    auto sent = upload_match_record(account, path);
    if (sent) {
      log_info(fmt::format("match record uploaded: {}", file_name));
    } else {
      log_warn(fmt::format("match record not uploaded: {}", to_english(sent.error())));
    }
    notify_records_changed();
  });
}

void upload_records_thread(OnlineCfg account, std::filesystem::path records_dir) {
  set_thread_name("record-upload");
  run_thread_body("record upload", [&] { upload_pending_records(account, records_dir); });
}

void upload_records_and_refresh(platform::App& app, OnlineCfg account, std::filesystem::path records_dir) {
  set_thread_name("record-upload");
  run_thread_body("record upload", [&] {
    upload_pending_records(account, records_dir);
    notify::push_settings_page_state(app);
  });
}

}  // namespace skryer
