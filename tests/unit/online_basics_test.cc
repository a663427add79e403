// The small shared pieces of the online side: the service's base address,
// the network state and the pending match records.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "net/network_state.h"
#include "online/base_url.h"
#include "record/record_files.h"
#include "support/test_support.h"
#include "unit/network_probe.h"

namespace skryer {
namespace {

TEST(OnlineBaseUrl, takes_the_setting_or_the_built_in_address_without_trailing_slashes) {
  struct Case {
    std::string server;
    std::string expected;
  };
  // The built-in address stands in only for an empty setting. "///" is not empty, so it is trimmed
  // to "" and does not fall back, which means the test for empty comes before the trimming.
  const std::vector<Case> cases = {
      {"", std::string(kBuiltinServiceUrl)},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"http://127.0.0.1:5000///", "http://127.0.0.1:5000"},
      {"///", ""},
      {" http://x/ ", " http://x/ "},  // blanks are not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(online_base_url(c.server), c.expected) << c.server;
  EXPECT_NE(kBuiltinServiceUrl.back(), '/');
}

TEST(NetworkState, reports_only_changes_and_calls_back_once_per_change) {
  // The state is shared by the whole process. It is reset before the probe is made, so a callback
  // caused by the reset is forgotten when the probe clears its list.
  set_network_state("");
  test::NetworkProbe probe;
  // The slot is already filled, so this callback must be ignored. If it were taken, the next
  // change would fail the test.
  set_network_state_callback([](bool) { ADD_FAILURE() << "a second callback replaced the first"; });

  EXPECT_TRUE(set_network_state("нет связи с сайтом: x"));
  EXPECT_FALSE(set_network_state("нет связи с сайтом: x"));
  EXPECT_EQ(network_state(), "нет связи с сайтом: x");
  EXPECT_TRUE(set_network_state("нет связи с сайтом: y"));
  EXPECT_TRUE(set_network_state(""));
  EXPECT_FALSE(set_network_state(""));
  // Five calls make three changes: "x" and "y" each report false, since a new text counts even
  // while the connection is still down, and "" reports true.
  EXPECT_EQ(probe.calls(), (std::vector<bool>{false, false, true}));
}

TEST(PendingRecords, lists_files_ending_in_json_exactly_in_name_order) {
  test::TempDir dir;
  for (const char* name : {"1700000000002-b.json", "1700000000001-a.json", "1700000000000-c.JSON",
                           "1700000000000-d.sent", "1700000000003-e.json.tmp"})
    test::write_text(dir.path() / name, "{}");
  // A directory is left out even though its name ends in ".json".
  std::filesystem::create_directory(dir.path() / "x.json");
  auto pending = list_pending_records(dir.path());
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].filename(), "1700000000001-a.json");
  EXPECT_EQ(pending[1].filename(), "1700000000002-b.json");
  EXPECT_EQ(pending_record_count(dir.path()), 2u);
  // A folder that does not exist counts as empty and raises no error.
  EXPECT_EQ(pending_record_count(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace skryer
