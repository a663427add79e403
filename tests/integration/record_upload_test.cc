// Record files sent through the system's curl to the service's stand-in: the
// outcome of each answer, the pass over the pending files and its gate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "net/network_state.h"
#include "record/record_files.h"
#include "record/record_upload.h"
#include "support/real_curl.h"
#include "support/standin.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs during static initialization, before the first test: a write to a connection the other side
// has closed then fails with an error instead of raising SIGPIPE and ending the whole test binary.
const bool g_upload_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Keeps only requests to the exact upload path, in arrival order. The redirect test reads
// service.requests() itself, since the second hop goes to another path and would be dropped here.
std::vector<Json> uploads(test::Standin& service) {
  std::vector<Json> out;
  for (const Json& r : service.requests())
    if (r["path"] == "/api/matches") out.push_back(r);
  return out;
}

class RecordUpload : public ::testing::Test, protected test::FakePlatformWithRealCurl {
 protected:
  void SetUp() override {
    // The address ends in a slash here, while uploads() matches "/api/matches" exactly. Joining
    // the two must not double the slash: a request to "//api/matches" would not be counted.
    account.server = service.url() + "/";
    account.token = "record-token";
    folder = dir.path() / "matches";
    fs::create_directories(folder);
  }

  // Puts a file of any name into the folder, not just one a pass would pick up; the name order
  // test also uses it for files that must be skipped.
  fs::path pending(const std::string& name, const std::string& bytes) {
    test::write_text(folder / name, bytes);
    return folder / name;
  }

  test::Standin service;
  test::TempDir dir;
  fs::path folder;
  OnlineCfg account;
};

TEST_F(RecordUpload, the_answer_decides_whether_the_file_is_marked_sent) {
  std::string long_body;
  // The letters cycle with period 26, so a cut body is checked by content as well as length: the
  // 200 characters kept end in 'r', since 199 % 26 is 17.
  for (int i = 0; i < 1000; ++i) long_body += static_cast<char>('a' + i % 26);
  std::string cyrillic;
  // Each letter takes two bytes in UTF-8, so this is 600 bytes. A limit counted in bytes would
  // keep 100 letters and fail the 502 row, which expects 200.
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;  // none: success
  };
  // 409 counts as success because the service has the record already, and sending it again would
  // gain nothing. 401 has a fixed message of its own; the other refusals give the status and the
  // start of the body.
  const Case cases[] = {
      {201, "{}", std::nullopt},
      {200, "", std::nullopt},
      {409, "already have it", std::nullopt},
      {401, "", "токен не принят: привяжите заново"},
      {403, "banned", "сервер ответил 403: banned"},
      {500, long_body, "сервер ответил 500: " + long_body.substr(0, 200)},
      {502, cyrillic, "сервер ответил 502: " + cyrillic.substr(0, 400)},  // 200 characters of 2 bytes
  };
  // Non-ASCII text and a number written as 1520.0 make the byte comparison strict: parsing the
  // record and writing it anew, say as 1520 or with escaped letters, would change the body.
  const std::string bytes = R"({"v":2,"matchid":"7","name":"Мистер","duration":1520.0})";
  for (const auto& c : cases) {
    // Each row expects exactly one upload, so the requests of the row before must be gone first.
    service.forget();
    fs::path file = pending("1700000000000-7.json", bytes);
    service.answer("POST", "/api/matches", c.status, c.body);
    auto sent = upload_match_record(account, file);
    SCOPED_TRACE(c.status);
    if (c.error) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), *c.error);
      EXPECT_TRUE(fs::exists(file)) << "stays pending";
    } else {
      ASSERT_TRUE(sent) << sent.error();
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(test::read_text(folder / "1700000000000-7.sent"), bytes);
      // The sent name is the same for every row; left in place, it could satisfy the next row's
      // check without a rename.
      fs::remove(folder / "1700000000000-7.sent");
    }
    auto seen = uploads(service);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer record-token");
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(seen[0]["body"], bytes) << "the file byte for byte";
    // After a success the file is already renamed and this does nothing; after a refusal it clears
    // the file that stayed pending.
    fs::remove(file);
  }
}

TEST_F(RecordUpload, a_redirect_within_the_service_takes_the_record_there_and_one_elsewhere_leaves_it_pending) {
  // "localhost" names the same stand-in under another host.
  const std::string port = std::to_string(service.port());
  const std::string bytes = R"({"v":2,"matchid":"7"})";
  // 302 is the hard case: HTTP clients commonly repeat a POST as a GET after it, while 307 and 308
  // keep method and body. All three must deliver the record.
  for (int status : {302, 307, 308}) {
    for (bool within : {true, false}) {
      const std::string target = (within ? service.url() : "http://localhost:" + port) + "/elsewhere";
      SCOPED_TRACE(std::to_string(status) + " to " + target);
      service.forget();
      fs::path file = pending("1700000000000-7.json", bytes);
      service.queue(
          Json{{"method", "POST"}, {"path", "/api/matches"}, {"status", status}, {"headers", {{"Location", target}}}});
      service.queue(Json{{"method", "POST"}, {"path", "/elsewhere"}, {"status", 201}, {"repeat", true}});
      // Answers a request that lost its method on the way with a plain success, so the mistake
      // shows in the method and body checks below instead of as a failed upload.
      service.queue(Json{{"method", "GET"}, {"path", "/elsewhere"}, {"status", 200}, {"repeat", true}});
      auto sent = upload_match_record(account, file);
      Json seen = service.requests();
      if (within) {
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_TRUE(fs::exists(folder / "1700000000000-7.sent"));
        ASSERT_EQ(seen.size(), 2u) << seen.dump();
        EXPECT_EQ(seen[1]["path"], "/elsewhere");
        EXPECT_EQ(seen[1]["method"], "POST");
        EXPECT_EQ(seen[1]["body"], bytes) << "the record itself, not an empty request";
        EXPECT_EQ(seen[1]["headers"]["authorization"], "Bearer record-token");
        fs::remove(folder / "1700000000000-7.sent");
      } else {
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "сервер ответил " + std::to_string(status) + ": ");
        EXPECT_TRUE(fs::exists(file)) << "stays pending";
        EXPECT_FALSE(fs::exists(folder / "1700000000000-7.sent"));
        ASSERT_EQ(seen.size(), 1u) << seen.dump();
        EXPECT_EQ(seen[0]["path"], "/api/matches");
        fs::remove(file);
      }
    }
  }
}

TEST_F(RecordUpload, no_token_or_no_service_leaves_the_file_pending) {
  fs::path file = pending("1700000000000-7.json", "{}");
  OnlineCfg signed_out = account;
  signed_out.token.clear();
  auto sent = upload_match_record(signed_out, file);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "не привязано");
  upload_pending_records(signed_out, folder);
  EXPECT_TRUE(uploads(service).empty()) << "no request without a token";

  OnlineCfg nowhere = account;
  // A connection to port 1 is expected to be refused, which stands for a service out of reach.
  nowhere.server = "http://127.0.0.1:1";
  sent = upload_match_record(nowhere, file);
  ASSERT_FALSE(sent);
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // detail after it open.
  EXPECT_EQ(sent.error().rfind("нет связи с сайтом: ", 0), 0u) << sent.error();
  EXPECT_TRUE(fs::exists(file));
  // The network state is not part of the fixture and outlives it; it is cleared so that the failed
  // connection is not carried into later tests.
  set_network_state("");
}

TEST_F(RecordUpload, a_failed_rename_still_counts_as_sent_and_the_next_pass_sends_again) {
  fs::path file = pending("1700000000000-7.json", "{}");
  // A file cannot be renamed over a directory, so marking the record as sent fails although the
  // service took it.
  test::write_text(folder / "1700000000000-7.sent" / "keep", "x");  // a folder holds the sent name
  service.answer("POST", "/api/matches", 201);
  EXPECT_TRUE(upload_match_record(account, file));
  EXPECT_TRUE(fs::exists(file));
  // The file is still pending and goes out again. The service answers that it has the record,
  // which counts as success, so the repeat does no harm.
  service.answer("POST", "/api/matches", 409);
  upload_pending_records(account, folder);
  EXPECT_EQ(uploads(service).size(), 2u);
}

// Files are created out of order to show that the pass sorts them. The leading numbers have equal
// width, so name order is also numeric order.
TEST_F(RecordUpload, a_pass_sends_the_pending_files_in_name_order) {
  pending("1700000000002-2.json", "second");
  pending("1700000000001-1.json", "first");
  pending("1700000000000-0.sent", "sent already");
  pending("1700000000003-3.JSON", "not ours");
  pending("1700000000004-4.json", "refused");
  // Answers are taken in order: "first" gets 201, "second" 409 and "refused" 500, so two files
  // become .sent and one stays. The .sent and .JSON files send nothing.
  service.queue(Json::array({{{"method", "POST"}, {"path", "/api/matches"}, {"status", 201}},
                             {{"method", "POST"}, {"path", "/api/matches"}, {"status", 409}},
                             {{"method", "POST"}, {"path", "/api/matches"}, {"status", 500}}}));
  upload_pending_records(account, folder);
  auto seen = uploads(service);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["body"], "first");
  EXPECT_EQ(seen[1]["body"], "second");
  EXPECT_EQ(seen[2]["body"], "refused");
  EXPECT_EQ(list_pending_records(folder), std::vector<fs::path>{folder / "1700000000004-4.json"});
  EXPECT_TRUE(fs::exists(folder / "1700000000001-1.sent"));
  EXPECT_TRUE(fs::exists(folder / "1700000000002-2.sent"));
}

TEST_F(RecordUpload, a_pass_started_while_another_runs_returns_at_once) {
  pending("1700000000001-1.json", "first");
  pending("1700000000002-2.json", "second");
  // The delay keeps the first upload unanswered for 1.5 s, long enough for the second pass to
  // start and return in the meantime.
  service.queue(Json::array({{{"method", "POST"}, {"path", "/api/matches"}, {"status", 201}, {"delay_ms", 1500}},
                             {{"method", "POST"}, {"path", "/api/matches"}, {"status", 201}}}));
  std::atomic<bool> first_done{false};
  std::thread first([&] {
    upload_pending_records(account, folder);
    first_done = true;
  });
  for (int i = 0; i < 500 && uploads(service).empty(); ++i) std::this_thread::sleep_for(10ms);
  upload_pending_records(account, folder);
  // Both values are read before join(); afterwards the flag is set and both uploads are in,
  // whatever the second pass did.
  bool returned_before_the_first = !first_done;
  size_t during = uploads(service).size();
  first.join();
  EXPECT_TRUE(returned_before_the_first) << "the second pass does not wait for the first";
  EXPECT_EQ(during, 1u) << "the second pass sent nothing";
  EXPECT_EQ(uploads(service).size(), 2u);
  EXPECT_EQ(pending_record_count(folder), 0u);

  // The gate opens again when the pass ends.
  pending("1700000000003-3.json", "third");
  service.answer("POST", "/api/matches", 201);
  upload_pending_records(account, folder);
  EXPECT_EQ(pending_record_count(folder), 0u);
}

}  // namespace
}  // namespace skryer
