/*
 * Plans a change to localconfig.vdf as one splice and applies it to the original text. plan_edit
 * parses the file, walks down to the game's block and picks a place: a new block, a new line or
 * the existing value, which the two option functions rewrite word by word. The same plan answers
 * whether the option is lacking, so that test and the edit cannot disagree.
 */
#include "steam/launch_option.h"

#include <vector>

#include "steam/vdf.h"
#include "util/text.h"

namespace skryer {
namespace {

constexpr std::string_view kSpace = " \t\n\f\r";

bool is_gsi_option(std::string_view word) { return iequals_ascii(word, kGsiOption); }

// A word and the white space in front of it.
struct Word {
  // Equals the end of the word before, or 0 for the first word.
  size_t space_start;
  size_t start;
  size_t end;
};

std::vector<Word> words_of(std::string_view opts) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < opts.size()) {
    size_t start = opts.find_first_not_of(kSpace, i);
    // White space at the end makes no word: " -a  -b " gives {0,1,3} and {3,5,7}, and index 7
    // belongs to none.
    if (start == std::string_view::npos) break;
    size_t end = opts.find_first_of(kSpace, start);
    if (end == std::string_view::npos) end = opts.size();
    out.push_back({i, start, end});
    i = end;
  }
  return out;
}

bool holds_option(std::string_view opts) {
  for (const Word& w : words_of(opts))
    if (is_gsi_option(opts.substr(w.start, w.end - w.start))) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// A value ending in an odd run of backslashes would escape its closing quote.
bool ends_in_lone_backslash(std::string_view value) {
  // Two backslashes are one escaped backslash and harmless; one or three leave the last free to
  // escape the quote.
  size_t run = 0;
  while (run < value.size() && value[value.size() - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

const VdfNode* child_block(const VdfNodes& nodes, std::string_view name) {
  const VdfNode* node = vdf_find(nodes, name);
  return node && node->is_block ? node : nullptr;
}

// One change of the file: `length` bytes at `at` become `insert`.
struct Splice {
  size_t at = 0;
  size_t length = 0;
  std::string insert;
};

std::string option_line() {
  // Six tabs: the line sits inside "570", the sixth nested block, whose own lines have five.
  return "\n" + std::string(6, '\t') + "\"LaunchOptions\"\t\t\"" + std::string(kGsiOption) + "\"";
}

std::optional<Splice> plan_edit(std::string_view text, bool enable) {
  auto doc = parse_vdf(text);
  if (!doc) return std::nullopt;
  const VdfNodes* level = &*doc;
  const VdfNode* apps = nullptr;
  for (std::string_view name : {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"}) {
    apps = child_block(*level, name);
    if (!apps) return std::nullopt;
    level = &apps->children;
  }
  const VdfNode* game = vdf_find(apps->children, "570");
  if (!game) {
    if (!enable) return std::nullopt;
    const std::string indent(5, '\t');
    // Length 0 replaces nothing; the new block becomes the first child of "apps".
    return Splice{apps->open_brace + 1, 0,
                  "\n" + indent + "\"570\"\n" + indent + "{" + option_line() + "\n" + indent + "}"};
  }
  if (!game->is_block) return std::nullopt;
  const VdfNode* options = vdf_find(game->children, "LaunchOptions");
  if (!options) {
    if (!enable) return std::nullopt;
    return Splice{game->open_brace + 1, 0, option_line()};
  }
  // A bare value would split at the space the option brings.
  if (options->is_block || !options->quoted) return std::nullopt;
  // The raw slice keeps its escapes, so its size is the number of file bytes to replace.
  std::string_view raw = vdf_raw_slice(text, options->value);
  std::string changed = enable ? add_gsi_option(raw) : remove_gsi_option(raw);
  if (changed == raw || ends_in_lone_backslash(changed)) return std::nullopt;
  return Splice{options->value.start, raw.size(), std::move(changed)};
}

}  // namespace

std::string add_gsi_option(std::string_view opts) {
  if (holds_option(opts)) return std::string(opts);
  size_t last = opts.find_last_not_of(kSpace);
  if (last == std::string_view::npos) return std::string(kGsiOption);
  // White space at the end is dropped, so exactly one space precedes the option.
  std::string out(opts.substr(0, last + 1));
  out += ' ';
  out += kGsiOption;
  return out;
}

std::string remove_gsi_option(std::string_view opts) {
  auto words = words_of(opts);
  std::string out;
  bool removed = false;
  size_t kept_to = 0;  // opts up to here is decided
  for (const Word& w : words) {
    if (!is_gsi_option(opts.substr(w.start, w.end - w.start))) continue;
    // With "-novid -gamestateintegration -high" this appends "-novid" and sets kept_to to 28; the
    // tail " -high" follows after the loop.
    out.append(opts.substr(kept_to, w.space_start - kept_to));
    kept_to = w.end;
    removed = true;
  }
  if (!removed) return std::string(opts);
  out.append(opts.substr(kept_to));
  return std::string(trim(out));
}

std::optional<std::string> edit_localconfig(std::string_view text, bool enable) {
  auto splice = plan_edit(text, enable);
  if (!splice) return std::nullopt;
  std::string out;
  out.reserve(text.size() + splice->insert.size());
  out.append(text.substr(0, splice->at));
  out.append(splice->insert);
  out.append(text.substr(splice->at + splice->length));
  return out;
}

// Also false when the text does not parse or has no "apps" block, so damage has to be tested
// separately with localconfig_intact.
bool localconfig_lacks_option(std::string_view text) { return plan_edit(text, true).has_value(); }

bool localconfig_intact(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  auto doc = parse_vdf(text);
  return doc && child_block(*doc, "UserLocalConfigStore") != nullptr;
}

}  // namespace skryer
