// The pending count the settings page shows follows the record files: after a
// record is saved, and after its upload to the service's stand-in (through
// the system's curl) went out or failed, the callback is told.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <vector>

#include "http/server.h"
#include "record/record_files.h"
#include "record/record_upload.h"
#include "support/real_curl.h"
#include "support/standin.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

const bool g_changed_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

class RecordsChanged : public ::testing::Test, protected test::FakePlatformWithRealCurl {
 protected:
  RecordsChanged() {
    folder = dir.path() / "matches";
    account.server = service.url();
    account.token = "record-token";
    // What the settings page would show at each call.
    set_records_changed_callback([this] {
      std::lock_guard<std::mutex> g(mutex);
      counts.push_back(pending_record_count(folder));
    });
  }
  ~RecordsChanged() override { set_records_changed_callback(nullptr); }

  std::vector<size_t> seen() {
    std::lock_guard<std::mutex> g(mutex);
    return counts;
  }

  test::Standin service;
  test::TempDir dir;
  fs::path folder;
  OnlineCfg account;
  std::mutex mutex;
  std::vector<size_t> counts;
};

TEST_F(RecordsChanged, a_saved_record_and_each_upload_outcome_refresh_the_pending_count) {
  http::ServerFolders folders;
  folders.records_dir = folder;
  http::Server server(folders, ActiveRules{});  // no account: saving starts no upload
  MatchRecord record{*json::parse(R"({"v":2,"matchid":"7","started_at":1700000000000,"hero":"x"})")};
  save_match_records(server, {record});
  EXPECT_EQ(seen(), std::vector<size_t>{1});

  const fs::path file = folder / "1700000000000-7.json";
  service.answer("POST", "/api/matches", 500, "later");
  upload_record_thread(account, file, file.filename().string());
  EXPECT_EQ(seen(), (std::vector<size_t>{1, 1})) << "a failed upload is told as well";

  service.answer("POST", "/api/matches", 201, "{}");
  upload_record_thread(account, file, file.filename().string());
  EXPECT_EQ(seen(), (std::vector<size_t>{1, 1, 0}));

  // A pass over the pending files tells once at its end; an empty one not at all.
  test::write_text(folder / "1700000000001-8.json", "{}");
  test::write_text(folder / "1700000000002-9.json", "{}");
  service.answer("POST", "/api/matches", 201, "{}");
  service.answer("POST", "/api/matches", 201, "{}");
  upload_pending_records(account, folder);
  EXPECT_EQ(seen(), (std::vector<size_t>{1, 1, 0, 0}));
  upload_pending_records(account, folder);
  EXPECT_EQ(seen().size(), 4u);
}

}  // namespace
}  // namespace skryer
