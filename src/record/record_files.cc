#include "record/record_files.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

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

// A full disk holds at most this many records in memory; past it the oldest goes.
constexpr size_t kMaxUnsaved = 16;

// Records whose file could not be written, with the folder they belong in,
// oldest first: saved again by the next save, the next upload pass or the quit.
struct Unsaved {
  std::filesystem::path folder;
  MatchRecord record;
};
Locked<std::vector<Unsaved>>& unsaved_records() {
  static auto* records = new Locked<std::vector<Unsaved>>();  // outlives every thread
  return *records;
}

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

// Writes one record into the folder: its file name, or the system's reason.
Result<std::string> save_record_file(const std::filesystem::path& folder, const MatchRecord& record) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  std::string name = record_file_name(record.body);
  // Written beside and renamed: a pass over the pending files never meets
  // half a record, and a crash leaves none behind.
  if (auto written = replace_file(folder / name, json::compact(record.body)); !written)
    return make_error(written.error());
  return name;
}

void keep_unsaved(const std::filesystem::path& folder, MatchRecord record) {
  std::optional<std::string> dropped;
  {
    auto kept = unsaved_records().lock();
    kept->push_back({folder, std::move(record)});
    if (kept->size() > kMaxUnsaved) {
      dropped = record_file_name(kept->front().record.body);
      kept->erase(kept->begin());
    }
  }
  if (dropped) log_error(fmt::format("match record lost, too many wait for the disk: {}", *dropped));
}

std::vector<MatchRecord> take_unsaved(const std::filesystem::path& folder) {
  std::vector<MatchRecord> out;
  auto kept = unsaved_records().lock();
  auto mine = std::stable_partition(kept->begin(), kept->end(), [&](const Unsaved& u) { return u.folder != folder; });
  for (auto it = mine; it != kept->end(); ++it) out.push_back(std::move(it->record));
  kept->erase(mine, kept->end());
  return out;
}

// Saves each record, keeping the ones that fail; the names of those saved.
std::vector<std::string> save_or_keep(const std::filesystem::path& folder, std::vector<MatchRecord> records) {
  std::vector<std::string> saved;
  for (MatchRecord& record : records) {
    auto name = save_record_file(folder, record);
    if (!name) {
      log_error(fmt::format("{}: {}", kNotSaved, name.error()));
      keep_unsaved(folder, std::move(record));
      continue;
    }
    log_info(fmt::format("match record saved: {}", *name));
    notify_records_changed();
    saved.push_back(std::move(*name));
  }
  return saved;
}

bool is_record_file_name(std::string_view name) {
  if (!name.ends_with(".json")) return false;
  std::string_view stem = name.substr(0, name.size() - 5);
  size_t dash = stem.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  auto all = [](std::string_view s, auto pred) { return std::all_of(s.begin(), s.end(), pred); };
  return all(stem.substr(0, dash), [](char c) { return c >= '0' && c <= '9'; }) &&
         all(stem.substr(dash + 1), is_ascii_alnum);
}

int64_t modified_ns(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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
  // The ones an earlier save could not write go first, in their order.
  std::vector<MatchRecord> all = take_unsaved(server.records_dir);
  for (MatchRecord& record : records) all.push_back(std::move(record));
  for (std::string& name : save_or_keep(server.records_dir, std::move(all))) {
    OnlineCfg account = server.online.copy();
    std::filesystem::path path = server.records_dir / name;
    if (!account.token.empty()) start_upload_record_thread(std::move(account), std::move(path), std::move(name));
  }
}

void save_unsaved_records(const std::filesystem::path& folder) {
  std::vector<MatchRecord> kept = take_unsaved(folder);
  if (!kept.empty()) (void)save_or_keep(folder, std::move(kept));
}

void save_all_unsaved_records() {
  std::vector<std::filesystem::path> folders;
  unsaved_records().with([&](std::vector<Unsaved>& kept) {
    for (const Unsaved& u : kept)
      if (std::find(folders.begin(), folders.end(), u.folder) == folders.end()) folders.push_back(u.folder);
  });
  for (const auto& folder : folders) save_unsaved_records(folder);
}

size_t unsaved_record_count(const std::filesystem::path& folder) {
  return unsaved_records().with([&](std::vector<Unsaved>& kept) {
    return static_cast<size_t>(
        std::count_if(kept.begin(), kept.end(), [&](const Unsaved& u) { return u.folder == folder; }));
  });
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

size_t recover_record_temporaries(const std::filesystem::path& folder) {
  struct Temp {
    std::string target;
    int64_t modified;
    std::filesystem::path path;
  };
  std::vector<Temp> temps;
  for (auto& path : temporaries_of(folder, is_record_file_name)) {
    std::string target = *temporary_target(path.filename().native());
    int64_t modified = modified_ns(path);
    temps.push_back({std::move(target), modified, std::move(path)});
  }
  // Per record the newest first: it is the one a finished save would have left.
  std::sort(temps.begin(), temps.end(), [](const Temp& a, const Temp& b) {
    return a.target != b.target ? a.target < b.target : a.modified > b.modified;
  });
  size_t recovered = 0;
  std::string done;  // the record already decided: its older temporaries go
  for (const Temp& temp : temps) {
    if (temp.target != done) {
      auto text = read_file(temp.path);
      auto doc = text ? json::parse(*text) : std::nullopt;
      // Complete when it reads as the very record its name was made from.
      bool complete = doc && doc->is_object() && record_file_name(*doc) == temp.target;
      std::filesystem::path sent = folder / temp.target;
      sent.replace_extension(".sent");
      std::error_code ec;
      bool uploaded = std::filesystem::exists(sent, ec);
      // A file of that name written after this temporary is the later save.
      bool superseded = modified_ns(folder / temp.target) > temp.modified;
      if (complete && (uploaded || superseded)) done = temp.target;
      if (complete && !uploaded && !superseded && ::rename(temp.path.c_str(), (folder / temp.target).c_str()) == 0) {
        log_info(fmt::format("match record recovered: {}", temp.target));
        done = temp.target;
        ++recovered;
        continue;
      }
    }
    ::unlink(temp.path.c_str());
  }
  return recovered;
}

}  // namespace skryer
