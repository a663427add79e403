/*
 * Checks how match records become files and how they survive failed writes. A record's start time
 * and match id give its file name, and saving writes compact JSON under that name in the server's
 * records folder. A record that could not be written stays in memory, tied to its folder, until a
 * later save succeeds. A complete temporary left on disk can be turned back into its record. The
 * tests use real temporary folders and read the results from the files, the log and the counts.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gsi_test_packets.h"
#include "http/server.h"
#include "record/record_files.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
using test::parse_json;

// Both arguments are pasted in as raw JSON, so a text id needs its own quotes: "\"7\"" is a
// string, "7" a number. That lets the tests pass null, arrays and fractions too.
MatchRecord record(const std::string& started_at, const std::string& matchid) {
  return {parse_json(R"({"v":2,"matchid":)" + matchid + R"(,"started_at":)" + started_at + R"(,"hero":"x"})")};
}

// Directory iteration has no set order, so the names are sorted before they are compared.
std::vector<std::string> names_of(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<http::Server> server_with_records(const fs::path& records_dir) {
  http::ServerFolders folders;
  folders.records_dir = records_dir;
  return std::make_unique<http::Server>(folders, ActiveRules{});
}

TEST(RecordFiles, file_name_is_the_start_instant_and_the_cleaned_match_id) {
  struct Case {
    const char* started_at;
    const char* matchid;
    const char* name;
  };
  // A text id keeps only its ASCII letters and digits, which takes path separators and dots out of
  // the name: "../../etc/passwd" becomes "etcpasswd". An empty text stays empty, but an id that is
  // not text becomes 0. A start time that is negative, fractional or text becomes 0 as well.
  const Case cases[] = {
      {"1700000000000", R"("7100000042")", "1700000000000-7100000042.json"},
      {"1700000000000", R"("ab-12/x")", "1700000000000-ab12x.json"},
      {"1700000000000", R"("../../etc/passwd")", "1700000000000-etcpasswd.json"},
      {"1700000000000", R"("матч 5")", "1700000000000-5.json"},
      {"1700000000000", R"("")", "1700000000000-.json"},
      {"1700000000000", "null", "1700000000000-0.json"},
      {"1700000000000", "7100000042", "1700000000000-0.json"},
      {"1", R"(["7"])", "1-0.json"},
      {"-5", R"("7")", "0-7.json"},
      {"17.5", R"("7")", "0-7.json"},
      {R"("17")", R"("7")", "0-7.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_file_name(record(c.started_at, c.matchid).body), c.name) << c.matchid;
  EXPECT_EQ(record_file_name(parse_json("{}")), "0-0.json");
}

TEST(RecordFiles, pending_records_are_the_files_ending_in_exactly_dot_json_in_name_order) {
  test::TempDir dir;
  // Only the first two names count. The others differ in case, have another ending, or are only
  // "json" or ".json", with no name before the extension.
  for (const char* name : {"1700000000002-7.json", "1700000000001-7.json", "1700000000003-7.JSON",
                           "1700000000004-7.sent", "1700000000005-7.json.1234-0.tmp", "json", ".json"})
    test::write_text(dir.path() / name, "{}");
  // A folder with a matching name, a record in a subfolder and a link to nothing must be left out
  // too: the listing takes regular files from this one level.
  fs::create_directory(dir.path() / "x.json");
  test::write_text(dir.path() / "sub" / "1700000000000-7.json", "{}");
  fs::create_symlink(dir.path() / "missing", dir.path() / "1700000000006-7.json");

  std::vector<fs::path> expected = {dir.path() / "1700000000001-7.json", dir.path() / "1700000000002-7.json"};
  EXPECT_EQ(list_pending_records(dir.path()), expected);
  EXPECT_EQ(pending_record_count(dir.path()), 2u);
  EXPECT_TRUE(list_pending_records(dir.path() / "missing").empty());
  EXPECT_TRUE(list_pending_records(dir.path() / "1700000000002-7.json").empty()) << "a file is no folder";
}

TEST(RecordFiles, saving_writes_compact_json_under_the_record_name_and_logs_it) {
  auto log = test::global_log_file();
  test::TempDir dir;
  // None of these levels exists yet, so the save has to create the whole path.
  fs::path folder = dir.path() / "data" / "local.skryer" / "matches";
  auto server = server_with_records(folder);
  std::vector<MatchRecord> records;
  records.push_back({parse_json(R"({"v": 2, "matchid": "71-2", "started_at": 1700000000000,
                                    "name": "Мистер", "duration": 1520.0, "final": {"items": []}})")});
  records.push_back(record("1700000000001", "null"));
  records.push_back(record("1700000000001", "5"));  // same name: the later one wins
  save_match_records(*server, records);

  // The name drops the dash (712) while the body keeps "71-2". Member order and 1520.0 with its
  // decimal come through unchanged.
  EXPECT_EQ(test::read_text(folder / "1700000000000-712.json"),
            R"({"v":2,"matchid":"71-2","started_at":1700000000000,"name":"Мистер","duration":1520.0,"final":{"items":[]}})");
  EXPECT_EQ(test::read_text(folder / "1700000000001-0.json"), R"({"v":2,"matchid":5,"started_at":1700000000001,"hero":"x"})");
  EXPECT_EQ(pending_record_count(folder), 2u) << "no temporary is left beside them";
  std::string text = test::read_text(log);
  EXPECT_NE(text.find("INFO  match record saved: 1700000000000-712.json\n"), std::string::npos);
  EXPECT_NE(text.find("INFO  match record saved: 1700000000001-0.json\n"), std::string::npos);
}

TEST(RecordFiles, a_record_that_cannot_be_written_is_logged_and_the_next_is_still_saved) {
  auto log = test::global_log_file();
  test::TempDir dir;
  fs::path folder = dir.path() / "matches";
  // The first record's name is taken by a folder that holds a file.
  test::write_text(folder / "1700000000001-1.json" / "keep", "x");
  auto server = server_with_records(folder);
  save_match_records(*server, {record("1700000000001", R"("1")"), record("1700000000002", R"("2")")});
  EXPECT_TRUE(fs::is_directory(folder / "1700000000001-1.json"));
  EXPECT_TRUE(fs::is_regular_file(folder / "1700000000002-2.json"));
  std::string text = test::read_text(log);
  EXPECT_NE(text.find("ERROR match record could not be saved to a file: Is a directory\n"), std::string::npos);
  EXPECT_EQ(text.find("match record saved: 1700000000001-1.json"), std::string::npos);
  EXPECT_NE(text.find("INFO  match record saved: 1700000000002-2.json\n"), std::string::npos);

  // A records folder that cannot be created: every record is tried, none
  // saved, and the program goes on.
  test::write_text(dir.path() / "file", "x");
  // The parent is a regular file, so creating the folder fails for both records; the call must
  // return normally all the same.
  auto blocked = server_with_records(dir.path() / "file" / "matches");
  save_match_records(*blocked, {record("1700000000003", R"("3")"), record("1700000000004", R"("4")")});
  text = test::read_text(log);
  EXPECT_EQ(text.find("match record saved: 1700000000003"), std::string::npos);
  EXPECT_EQ(text.find("match record saved: 1700000000004"), std::string::npos);
}

TEST(RecordFiles, a_full_disk_keeps_the_record_until_a_later_save_writes_it) {
  auto log = test::global_log_file();
  test::TempDir dir;
  fs::path folder = dir.path() / "matches";
  auto server = server_with_records(folder);
  MatchRecord big = record("1700000000101", R"("101")");
  big.body["events"] = Json::array();
  // 200 events of 34 bytes each come to about 7,000 bytes, far over the 1024 limit below, while a
  // plain record stays well under it.
  for (int i = 0; i < 200; ++i) big.body["events"].push_back(parse_json(R"({"type":"ITEM_PURCHASE","time":12})"));
  {
    // The limit holds only inside this block; the save after it runs with room again.
    test::FileSizeLimit limit(1024);
    save_match_records(*server, {big});
    EXPECT_EQ(unsaved_record_count(folder), 1u);
    // Still full: the next save fails too and keeps both.
    save_match_records(*server, {record("1700000000102", R"("102")")});
    EXPECT_EQ(unsaved_record_count(folder), 1u) << "the small record fits";
    // A retry without new records fails as well, and must not drop the record it could not write.
    save_unsaved_records(folder);
    EXPECT_EQ(unsaved_record_count(folder), 1u);
  }
  // (The log cannot grow under the limit either; the reason's line is the
  // folder case's above.)
  std::string text = test::read_text(log);
  EXPECT_EQ(text.find("match record saved: 1700000000101-101.json"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(folder / "1700000000102-102.json"));
  EXPECT_EQ(names_of(folder), (std::vector<std::string>{"1700000000102-102.json"})) << "a half record stayed";

  // Room again: the next save writes the kept record first.
  save_match_records(*server, {record("1700000000103", R"("103")")});
  EXPECT_EQ(unsaved_record_count(folder), 0u);
  // Compared with the full body, so the kept record was neither cut nor altered by the failed
  // tries.
  EXPECT_EQ(test::read_text(folder / "1700000000101-101.json"), json::compact(big.body));
  EXPECT_TRUE(fs::is_regular_file(folder / "1700000000103-103.json"));
  text = test::read_text(log);
  EXPECT_NE(text.find("INFO  match record saved: 1700000000101-101.json\n"), std::string::npos);

  // Kept records of one folder are not written into another, and a save with
  // nothing kept changes nothing.
  {
    test::FileSizeLimit limit(1024);
    save_match_records(*server, {big});
  }
  test::TempDir other;
  // The kept record belongs to the first folder, so a retry for this one must find nothing to
  // write.
  save_unsaved_records(other.path());
  EXPECT_TRUE(fs::is_empty(other.path()));
  save_unsaved_records(folder);
  EXPECT_EQ(unsaved_record_count(folder), 0u);
}

TEST(RecordFiles, a_record_left_in_a_temporary_is_recovered_and_other_leftovers_go) {
  auto log = test::global_log_file();
  test::TempDir dir;
  fs::path folder = dir.path() / "matches";
  // Both texts are what a finished save would hold, so recovery can match the name made from the
  // content with the name of the temporary.
  const std::string whole = json::compact(record("1700000000201", R"("201")").body);
  const std::string sent = json::compact(record("1700000000202", R"("202")").body);
  struct File {
    const char* name;
    std::string text;
  };
  const File files[] = {
      {"1700000000201-201.json.Ab3dEf9hIj0K.tmp", whole},             // complete, never renamed
      {"1700000000202-202.json.12345-3.tmp", sent},                   // complete, but already sent
      {"1700000000202-202.sent", sent},
      {"1700000000203-203.json.12345-4.tmp", whole.substr(0, 20)},    // cut short
      {"1700000000204-204.json.Zz9dEf9hIj0K.tmp", whole},             // another record's text
      {"notes.json.Ab3dEf9hIj0K.tmp", whole},                         // not a record's name
      {"1700000000205-205.json.keep.tmp", whole},                     // not our pattern
  };
  for (const File& f : files) test::write_text(folder / f.name, f.text);
  // Only 201 is counted. The temporaries of 202, 203 and 204 are deleted: one has a .sent file,
  // one does not parse, and one holds record 201 under another name. Files outside the naming
  // pattern stay untouched, since they may not be ours to delete.
  EXPECT_EQ(recover_record_temporaries(folder), 1u);
  EXPECT_EQ(names_of(folder), (std::vector<std::string>{"1700000000201-201.json", "1700000000202-202.sent",
                                                        "1700000000205-205.json.keep.tmp",
                                                        "notes.json.Ab3dEf9hIj0K.tmp"}));
  EXPECT_EQ(test::read_text(folder / "1700000000201-201.json"), whole);
  EXPECT_NE(test::read_text(log).find("INFO  match record recovered: 1700000000201-201.json\n"), std::string::npos);
  EXPECT_EQ(list_pending_records(folder), std::vector<fs::path>{folder / "1700000000201-201.json"});

  // Of two temporaries of one record the newer one wins.
  const std::string older = json::compact(record("1700000000206", R"("206")").body);
  MatchRecord newer_record = record("1700000000206", R"("206")");
  newer_record.body["duration"] = 900.0;
  const std::string newer = json::compact(newer_record.body);
  test::write_text(folder / "1700000000206-206.json.BBBBBBBBBBBB.tmp", newer);
  test::write_text(folder / "1700000000206-206.json.AAAAAAAAAAAA.tmp", older);
  // Sets the access and modification times of the AAAA file to 1000 seconds after the epoch, so it
  // is clearly the older one, although it was written last.
  timespec times[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (folder / "1700000000206-206.json.AAAAAAAAAAAA.tmp").c_str(), times, 0);
  EXPECT_EQ(recover_record_temporaries(folder), 1u);
  EXPECT_EQ(test::read_text(folder / "1700000000206-206.json"), newer);
  // The two are 201 from the first recovery and 206 from this one.
  EXPECT_EQ(list_pending_records(folder).size(), 2u) << "the older temporary stayed";
  // A missing folder means nothing to recover and is not an error.
  EXPECT_EQ(recover_record_temporaries(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace skryer
