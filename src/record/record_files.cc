#include "record/record_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "http/server.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "record/record_upload.h"
#include "util/files.h"
#include "util/locked.h"

namespace skryer {
namespace {

constexpr const char* kNotSaved = "match record could not be saved to a file";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Readers copy the pointer under the lock and call it outside.
Locked<std::shared_ptr<const std::function<void()>>>& records_changed_slot() {
  static Locked<std::shared_ptr<const std::function<void()>>> s;
  return s;
}

void start_upload_record_thread(OnlineCfg account, std::filesystem::path path, std::string name) {
  std::thread([account = std::move(account), path = std::move(path), name = std::move(name)] {
    upload_record_thread(account, path, name);
  }).detach();
}

}  // namespace

std::string record_file_name(const Json& record) {
  const Json* started = json::member(record, "started_at");
  uint64_t started_at = started && started->is_number_unsigned() ? started->get<uint64_t>() : 0;
  const Json* matchid = json::member(record, "matchid");
  std::string id;
  if (matchid && matchid->is_string()) {
    for (char c : matchid->get_ref<const std::string&>())
      if (is_ascii_alnum(c)) id += c;
  } else {
    id = "0";
  }
  return fmt::format("{}-{}.json", started_at, id);
}

void save_match_records(http::Server& server, std::vector<MatchRecord> records) {
  for (const MatchRecord& record : records) {
    std::error_code ec;
    std::filesystem::create_directories(server.records_dir, ec);
    if (ec) {
      log_error(kNotSaved);
      continue;
    }
    std::string name = record_file_name(record.body);
    std::filesystem::path path = server.records_dir / name;
    // Written beside and renamed: a pass over the pending files never meets
    // half a record, and a crash leaves none behind.
    if (!replace_file(path, json::compact(record.body))) {
      log_error(kNotSaved);
      continue;
    }
    log_info(fmt::format("match record saved: {}", name));
    notify_records_changed();
    OnlineCfg account = server.online.copy();
    if (!account.token.empty()) start_upload_record_thread(std::move(account), std::move(path), std::move(name));
  }
}

void set_records_changed_callback(std::function<void()> callback) {
  auto shared = callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
  records_changed_slot().with([&](auto& current) { current = std::move(shared); });
}

void notify_records_changed() {
  auto callback = records_changed_slot().copy();
  if (callback) (*callback)();
}

std::vector<std::filesystem::path> list_pending_records(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    const std::filesystem::path& p = it->path();
    if (p.extension().native() != ".json") continue;
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return out;
}

size_t pending_record_count(const std::filesystem::path& folder) { return list_pending_records(folder).size(); }

}  // namespace skryer
