/*
 * Checks the reader of Valve's KeyValues text format on small documents, generated input and
 * collections of files. parse_vdf() returns a tree whose values are byte ranges into the source
 * text, or nothing when it refuses the text. Most tests flatten that tree to one line with dump()
 * and compare strings; others call the lookup, slice and unescape functions directly. Since nodes
 * refer to the text by position, the source has to stay at hand wherever a tree is used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "steam/vdf.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

// A tree as one line: key=value for strings (unescaped), key{...} for blocks,
// siblings separated by ";".
std::string dump(std::string_view text, const VdfNodes& nodes) {
  std::string out;
  for (const VdfNode& n : nodes) {
    if (!out.empty()) out += ';';
    out += n.key;
    if (n.is_block) {
      out += '{' + dump(text, n.children) + '}';
    } else {
      out += '=' + vdf_unescape(text, n.value);
    }
  }
  return out;
}

std::string parsed(std::string_view text) {
  auto doc = parse_vdf(text);
  // The marker keeps a refusal apart from an empty document, which parses and dumps as an empty
  // string.
  return doc ? dump(text, *doc) : "<refused>";
}

TEST(VdfReader, reads_and_refuses_the_documented_shapes) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* tree;
  };
  // The NUL case gives its length, 8, because a view built from the literal alone would stop
  // before the NUL. That byte then begins a bare key with no value, so the document is refused. A
  // byte-order mark is skipped, and a file with nothing else is an empty document.
  const Case cases[] = {
      {"comment, then a block", "\"a\" \"b\" // note\n\"c\" { \"d\" \"e\" }", "a=b;c{d=e}"},
      {"condition skipped", "\"k\" [$WIN32] \"v\"", "k=v"},
      {"bare texts", "OuterKey\n{\n\tKey\tValue\n}\n", "OuterKey{Key=Value}"},
      {"bare text ends at a brace or quote", "a{b\"c\"}", "a{b=c}"},
      {"single slash is a character", "\"k\" /v", "k=/v"},
      {"comment without a line feed ends the text", "\"k\" \"v\" // the end", "k=v"},
      {"comment cuts a pair", "\"k\" // no value", "<refused>"},
      {"escaped quote does not end a text", R"("k" "say \"hi\"")", "k=say \"hi\""},
      {"duplicate keys kept in order", "\"k\" \"1\" \"k\" \"2\"", "k=1;k=2"},
      {"empty document", " \r\n\t\f", ""},
      {"byte-order mark in front", "\xEF\xBB\xBF\"k\" { \"a\" \"b\" }", "k{a=b}"},
      {"byte-order mark alone", "\xEF\xBB\xBF", ""},
      {"empty key and value", "\"\" \"\"", "="},
      {"stray close brace", "\"k\" \"v\" }", "<refused>"},
      {"lone key", "\"k\"", "<refused>"},
      {"open brace without close", "\"k\" { \"a\" \"b\"", "<refused>"},
      {"close brace after a key", "\"k\" { \"a\" }", "<refused>"},
      {"unterminated quote", "\"k\" \"v", "<refused>"},
      {"backslash at the very end", "\"k\" \"v\\", "<refused>"},
      {"value is an open brace at the top then nothing", "{", "<refused>"},
      {"NUL byte as a bare key", std::string_view("\"k\" \"v\"\0", 8), "<refused>"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), std::string(c.tree)) << c.name;
  // The NUL inside a value stays part of it.
  std::string_view nul("\"k\" \"a\0b\"", 9);
  auto doc = parse_vdf(nul);
  ASSERT_TRUE(doc);
  EXPECT_EQ(vdf_unescape(nul, (*doc)[0].value), std::string("a\0b", 3));
}

TEST(VdfReader, keeps_raw_byte_ranges_and_unescapes_on_request) {
  // The file itself holds D:\\Games\\Steam, as the literal doubles each backslash once more.
  // vdf_string() returns the path with single backslashes, vdf_raw_slice() the bytes as they
  // stand.
  const std::string text = "\"LibraryFolders\"\n{\n\t\"path\"\t\t\"D:\\\\Games\\\\Steam\"\n\t\"sub\" { }\n}\n";
  auto doc = parse_vdf(text);
  ASSERT_TRUE(doc);
  const VdfNode* folders = vdf_find(*doc, "libraryfolders");
  ASSERT_NE(folders, nullptr);
  ASSERT_TRUE(folders->is_block);
  // open_brace is the position of the brace in the text, which lets an editor insert something
  // directly behind it.
  EXPECT_EQ(text[folders->open_brace], '{');
  EXPECT_EQ(vdf_string(text, folders->children, "PATH"), "D:\\Games\\Steam");
  EXPECT_EQ(vdf_raw_slice(text, vdf_find(folders->children, "path")->value), "D:\\\\Games\\\\Steam");
  EXPECT_EQ(vdf_string(text, folders->children, "sub"), std::nullopt);  // a block
  EXPECT_EQ(vdf_string(text, folders->children, "label"), std::nullopt);
  // Letter case is ignored in a lookup, but the whole key has to match: a shorter one finds
  // nothing.
  EXPECT_EQ(vdf_find(*doc, "libraryfolder"), nullptr);
  EXPECT_TRUE(vdf_find(folders->children, "path")->quoted);
  auto bare = parse_vdf("k v");
  ASSERT_TRUE(bare);
  EXPECT_FALSE((*bare)[0].quoted);
  // A range is a begin and an end, not a length. One that runs backwards or ends past the text
  // gives an empty slice instead of an out-of-range read.
  EXPECT_EQ(vdf_raw_slice(text, {5, 3}), "");
  EXPECT_EQ(vdf_raw_slice(text, {0, text.size() + 1}), "");
}

TEST(VdfReader, unescapes_line_feed_tab_and_any_other_byte) {
  struct Case {
    std::string_view raw, text;
  };
  // Only n and t have a special meaning after a backslash. Any other byte stands for itself, so \r
  // becomes the letter r, and a lone backslash at the end is dropped.
  const Case cases[] = {
      {R"(a\nb)", "a\nb"},       {R"(a\tb)", "a\tb"}, {R"(a\rb)", "arb"}, {R"(\"q\")", "\"q\""},
      {R"(c:\\dir)", "c:\\dir"}, {"end\\", "end"},    {"", ""},           {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(vdf_unescape(c.raw, {0, c.raw.size()}), c.text) << c.raw;
}

TEST(VdfReader, refuses_nesting_beyond_the_limit_without_overflowing_the_stack) {
  // Depth 2 gives k{k{a b}}: well formed at any depth, so a refusal can only come from the limit.
  auto nested = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "k{";
    text += "a b";
    text += std::string(depth, '}');
    return text;
  };
  EXPECT_TRUE(parse_vdf(nested(kVdfMaxDepth)));
  EXPECT_FALSE(parse_vdf(nested(kVdfMaxDepth + 1)));
  EXPECT_FALSE(parse_vdf(nested(500000)));
  EXPECT_FALSE(parse_vdf(std::string(500000, '{')));
}

TEST(VdfReader, refuses_truncated_and_binary_files_without_a_crash) {
  const std::string good = "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"k\"\t\t\"v\"\n\t}\n}\n";
  ASSERT_TRUE(parse_vdf(good));
  // Every cut inside the document refuses it, or leaves fewer pairs.
  for (size_t cut = 1; cut < good.size() - 2; ++cut) {
    auto doc = parse_vdf(std::string_view(good).substr(0, cut));
    // Dumping against the full text works for a shortened parse, since positions in a prefix are
    // the same in the whole.
    EXPECT_FALSE(doc && !doc->empty() && dump(good, *doc) == dump(good, *parse_vdf(good))) << cut;
  }
  std::string binary;
  // 131 is odd, so each run of 256 steps yields every byte value once, and 4096 bytes hold 16 such
  // runs. Only the return without a crash is tested, not the result.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) & 0xff);
  (void)parse_vdf(binary);
  // Control bytes, NUL included, are ordinary characters of a bare text, so the first two form the
  // key. One byte less, on the next line, leaves the quote open.
  EXPECT_EQ(parsed(std::string("\0\x01 \"k\"", 6)), std::string("\0\x01=k", 4));
  EXPECT_EQ(parsed(std::string("\0\x01 \"k", 5)), "<refused>");
}

// What the grammars agree on: the trees of the other parser's snapshots.
TEST(VdfReader, reads_public_files_as_their_snapshots_show) {
  const fs::path dir = fs::path(SKRYER_TESTDATA) / "steam/vdf-parser/keyvalues-parser";
  struct Case {
    const char* file;
    const char* tree;
  };
  // The last tree holds a block with an empty key, which dumps as bare braces.
  const Case cases[] = {
      {"basic.vdf", "Outer Key{Seq Key=Str Val;Seq Key{}}"},
      {"comments.vdf", "Outer Key{Seq Key=Str Val;Seq Key{}}"},
      {"unquoted_strings.vdf", "OuterKey{SequenceKey=SequenceVal;SequenceKey{}}"},
      {"compact.vdf", "foo{bar=baz;{}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(test::read_text(dir / c.file)), c.tree) << c.file;
}

TEST(VdfReader, every_public_steam_file_parses_or_is_refused) {
  // Refused by this grammar: a NUL byte after the document (a bare key
  // without a value), keys without values, unclosed texts and blocks, and a
  // backslash that escapes a value's closing quote.
  const std::set<std::string> refused = {
      "keyvalues-parser/null_byte.vdf",
      "valvekeyvalue/invalid_zerobracerepeated.vdf",
      "valvekeyvalue/escaped_backslash_single_slash.vdf",
      "valvekeyvalue/partial_nodata.vdf",
      "valvekeyvalue/partial_noclose.vdf",
      "valvekeyvalue/partial_opening_key.vdf",
      "valvekeyvalue/partial_opening_value.vdf",
      "valvekeyvalue/partial_partialkey.vdf",
      "valvekeyvalue/partial_partialvalue.vdf",
      "valvekeyvalue/partialname.vdf",
      "valvekeyvalue/quoteonly.vdf",
      "valvekeyvalue/nameonly.vdf",
      "valvekeyvalue/partial_novalue.vdf",
  };
  const fs::path root = fs::path(SKRYER_TESTDATA) / "steam";
  std::set<std::string> seen_refused;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".snap") continue;
    ++files;
    std::string text = test::read_text(entry.path());
    auto doc = parse_vdf(text);
    // Names are relative to the vdf-parser folder and use forward slashes on every platform, so
    // they can match the set above.
    std::string name = fs::relative(entry.path(), root / "vdf-parser").generic_string();
    if (!doc) {
      seen_refused.insert(name);
      continue;
    }
    (void)dump(text, *doc);
  }
  // A minimum keeps the test from passing on an empty or incomplete folder while leaving room for
  // more files.
  EXPECT_GE(files, 90u);
  // Compared in both directions: a listed file that starts to parse fails the test just like a new
  // refusal.
  EXPECT_EQ(seen_refused, refused);
}

}  // namespace
}  // namespace skryer
