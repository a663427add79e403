#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"
#include "util/files.h"

namespace skryer {
namespace {

TEST(ReadFile, gives_regular_files_only_and_never_blocks_on_a_fifo) {
  test::TempDir dir;
  test::write_text(dir.path() / "a.json", "{}");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(read_file(dir.path() / "a.json"), "{}");
  EXPECT_FALSE(read_file(dir.path() / "pipe.png"));
  EXPECT_FALSE(read_file(dir.path()));
  EXPECT_FALSE(read_file(dir.path() / "missing"));
}

}  // namespace
}  // namespace skryer
