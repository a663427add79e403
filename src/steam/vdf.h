#pragma once
// Valve's KeyValues text (".vdf", ".acf"), read into a tree whose string
// values stay byte ranges of the source, so that one value can be replaced
// in the file without rewriting anything around it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skryer {

// Bytes [start, end) of the source text.
struct VdfRange {
  size_t start = 0;
  size_t end = 0;
};

struct VdfNode {
  std::string key;  // unescaped
  bool is_block = false;
  // A string value: its bytes between the quotes, escapes as they stand;
  // `quoted` false for a bare text.
  VdfRange value;
  bool quoted = false;
  // A block: the offset of its "{" and its children in source order.
  size_t open_brace = 0;
  std::vector<VdfNode> children;
};

using VdfNodes = std::vector<VdfNode>;

// Blocks nested deeper than this make a text not well formed.
inline constexpr size_t kVdfMaxDepth = 256;

// The top-level nodes, or nothing when the text is not well formed.
std::optional<VdfNodes> parse_vdf(std::string_view text);

// The first node whose key equals the name, ignoring ASCII letter case.
const VdfNode* vdf_find(const VdfNodes& nodes, std::string_view name);

// The unescaped string value of the first node so named; nothing when there
// is none or its value is a block.
std::optional<std::string> vdf_string(std::string_view text, const VdfNodes& nodes, std::string_view name);

// That part of the text, unchanged.
std::string_view vdf_raw_slice(std::string_view text, VdfRange range);

// That part of the text with "\n" as a line feed, "\t" as a tab and any other
// escaped byte as itself; a backslash at the very end is dropped.
std::string vdf_unescape(std::string_view text, VdfRange range);

}  // namespace skryer
