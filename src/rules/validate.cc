// The program's check of a display-rules document: the first failed check
// ends the walk. Stricter than the page script's check: objects must be
// objects, `v` and `rev` whole numbers, and two limits apply (rules per kind,
// compact size).
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language.h"
#include "rules/document.h"

namespace skryer {
namespace {

// The 6 and the 200 are also written out in the messages of check_layout and check_kind and again
// in kPhrases, so a new limit needs new texts in both places.
constexpr size_t kMaxRows = 6;
constexpr size_t kMaxRules = 200;
// Equal to the number of names in kMeStats. Repeated names are not refused, so this is what bounds
// a list that repeats one of them.
constexpr size_t kMaxStats = 13;
// 256 KiB, compared with the compact form of the document and not with the text it was read from.
constexpr size_t kMaxCompactBytes = 262144;
// Copying and writing JSON recurse once per level: a document that fits the
// byte limit can still nest deep enough to overflow a thread's stack there.
constexpr size_t kMaxNesting = 1000;
constexpr int kVersion = 1;

constexpr std::array<std::string_view, 2> kSections = {"party", "history"};
constexpr std::array<std::string_view, 3> kKinds = {"skills", "items", "cons"};
constexpr std::array<std::string_view, 13> kMeStats = {"gpm", "xpm",    "nw",  "gold", "reliable",   "lhdn",      "lhm",
                                                       "kda", "streak", "lvl", "apm",  "goldCreeps", "goldHeroes"};

// The message of a failed check, nothing when it passed.
using FailureText = std::optional<std::string>;

// A member set to null counts as left out. The checks that test only the pointer, those of `then`,
// `default`, `if`, `take` and `v`, refuse null.
bool absent(const Json* value) { return !value || value->is_null(); }

bool is_one_of(const Json& value, std::string_view a, std::string_view b) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text == a || text == b;
}

// Both ends belong to the range, and fractions are accepted.
bool is_number_within(const Json& value, double low, double high) {
  if (!value.is_number()) return false;
  double x = value.get<double>();
  return x >= low && x <= high;
}

// The type test comes first because 1.0 is stored as a floating-point number: 1 passes, 1.0 does
// not.
bool is_version(const Json& value) { return value.is_number_integer() && json::equal(value, Json(kVersion)); }

// Unsigned values are accepted before the signed read, since one above the int64_t range would
// turn negative there.
bool is_non_negative_whole(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

// "^!?[a-zA-Z]{1,32}$"
bool is_tag_condition(const Json& value) {
  if (!value.is_string()) return false;
  std::string_view text = value.get_ref<const std::string&>();
  // One mark at most is dropped: "!ab" passes, "!!ab" fails on the second mark and "!" fails as
  // empty. The 32 letters are counted without the mark.
  if (!text.empty() && text[0] == '!') text.remove_prefix(1);
  if (text.empty() || text.size() > 32) return false;
  for (char ch : text) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return false;
  }
  return true;
}

bool is_tag_list(const Json& value) {
  if (!value.is_array()) return false;
  // An empty list passes, as it does in the two list checks below.
  for (const auto& element : value)
    if (!is_tag_condition(element)) return false;
  return true;
}

bool is_kind_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    bool known = false;
    // An element that is not a string matches no name and so fails the list; the type test also
    // guards get_ref, which throws on another type.
    for (auto kind : kKinds) known = known || (element.is_string() && element.get_ref<const std::string&>() == kind);
    if (!known) return false;
  }
  return true;
}

bool is_stat_list(const Json& value) {
  if (!value.is_array() || value.size() > kMaxStats) return false;
  for (const auto& element : value) {
    bool known = false;
    for (auto stat : kMeStats) known = known || (element.is_string() && element.get_ref<const std::string&>() == stat);
    if (!known) return false;
  }
  return true;
}

// Whether json::compact(value) takes at most `limit` bytes and lists and
// objects nest at most kMaxNesting deep. Counted without building the text and
// without recursion, since members nobody reads may nest arbitrarily; stops
// as soon as either limit is passed.
bool within_limits(const Json& value, size_t limit) {
  // Leaves and keys are measured by writing them with json::compact itself, so quotes, escapes and
  // number formats count as they will be written.
  auto leaf_size = [](const Json& leaf) { return json::compact(leaf).size(); };
  struct Frame {
    const Json* node;
    // Index of the child to visit next; a frame stays on the stack until all its children are
    // counted.
    size_t next;
  };
  size_t total = 0;
  std::vector<Frame> stack;
  // A leaf is counted at once; a list or object adds its brackets now and its children later, from
  // the loop. The stack size is therefore the current nesting depth.
  auto enter = [&](const Json& node) {
    if (node.is_object() || node.is_array()) {
      total += 2;  // brackets
      stack.push_back({&node, 0});
    } else {
      total += leaf_size(node);
    }
  };
  // For {"a":[1,2]}: the outer brackets give 2, the key with its colon 4, the inner brackets 2,
  // then 1, a comma and 2 add 3, which makes 11, the length of the text.
  enter(value);
  while (!stack.empty()) {
    // Tested before each step, so the count passes the limit by one member at most, and the 1001st
    // open level ends the walk before anything inside it is visited.
    if (total > limit || stack.size() > kMaxNesting) return false;
    // Read the frame before enter() grows the stack.
    const Json& node = *stack.back().node;
    // Advances the frame through the stack, while `node` refers into the document and stays valid
    // when enter() pushes.
    size_t index = stack.back().next++;
    if (index >= node.size()) {
      stack.pop_back();
      continue;
    }
    if (index > 0) total += 1;  // comma
    if (node.is_array()) {
      enter(node[index]);
    } else {
      const auto& members = node.get_ref<const Json::object_t&>();
      // Indexing from begin() needs an object type with random-access iterators; std::map would
      // not compile here.
      const auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(index));
      total += leaf_size(Json(member.first)) + 1;  // key and colon
      enter(member.second);
    }
  }
  return total <= limit;
}

FailureText check_layout(const Json& layout, const std::string& path) {
  if (!layout.is_object()) return path + ": не объект";
  if (const Json* row_max = json::member(layout, "rowMax"); !absent(row_max) && !is_number_within(*row_max, 1, 12))
    return path + ".rowMax: 1..12";
  const Json* rows = json::member(layout, "rows");
  if (absent(rows)) return std::nullopt;
  if (!rows->is_array() || rows->size() > kMaxRows) return path + ".rows: список до 6 строк";
  for (size_t i = 0; i < rows->size(); ++i) {
    // `take` is the one member a row must have. A missing one gets the same message as a bad one,
    // for example "party.layout.rows[0].take: ...", while an empty list passes.
    const Json* take = json::member((*rows)[i], "take");
    if (!take || !is_kind_list(*take)) return fmt::format("{}.rows[{}].take: виды из skills/items/cons", path, i);
  }
  return std::nullopt;
}

// Every part of a rule is optional, so {} passes.
FailureText check_rule(const Json& rule, const std::string& path) {
  if (!rule.is_object()) return path + ": не объект";
  if (const Json* then = json::member(rule, "then"); then && !is_one_of(*then, "show", "hide"))
    return path + ".then: show или hide";
  const Json* condition = json::member(rule, "if");
  if (!condition) return std::nullopt;
  if (!condition->is_object()) return path + ".if: не объект";
  // Only the type is checked: neither a range nor the order of two bounds is tested.
  for (std::string_view name : {"from", "to", "costMin", "costMax"}) {
    const Json* v = json::member(*condition, name);
    if (!absent(v) && !v->is_number()) return fmt::format("{}.if.{}: не число", path, name);
  }
  for (std::string_view name : {"hero", "names"}) {
    const Json* v = json::member(*condition, name);
    if (!absent(v) && !is_key_list(*v)) return fmt::format("{}.if.{}: список ключей", path, name);
  }
  if (const Json* tags = json::member(*condition, "tags"); !absent(tags) && !is_tag_list(*tags))
    return path + ".if.tags: список тегов";
  return std::nullopt;
}

FailureText check_kind(const Json& kind, const std::string& path) {
  if (!kind.is_object()) return path + ": не объект";
  if (const Json* def = json::member(kind, "default"); def && !is_one_of(*def, "show", "hide"))
    return path + ".default: show или hide";
  if (const Json* max = json::member(kind, "max"); !absent(max) && !max->is_number()) return path + ".max: не число";
  if (const Json* inventory = json::member(kind, "inventory"); !absent(inventory) && !inventory->is_boolean())
    return path + ".inventory: true или false";
  const Json* rules = json::member(kind, "rules");
  if (absent(rules)) return std::nullopt;
  if (!rules->is_array()) return path + ".rules: не список";
  // Counted before the walk, so a list that is too long is refused without looking at its rules.
  if (rules->size() > kMaxRules) return path + ".rules: больше 200 правил";
  for (size_t i = 0; i < rules->size(); ++i) {
    // Each level extends the path, so a failure deep inside reads like
    // "history.items.rules[3].if.tags: ...".
    if (auto failed = check_rule((*rules)[i], fmt::format("{}.rules[{}]", path, i))) return failed;
  }
  return std::nullopt;
}

FailureText check_section(const Json& section, const std::string& path) {
  if (!section.is_object()) return path + ": не объект";
  if (const Json* layout = json::member(section, "layout"); !absent(layout)) {
    if (auto failed = check_layout(*layout, path + ".layout")) return failed;
  }
  // Only the known kinds are looked up; a member with another name passes unread and counts only
  // towards the size and nesting limits.
  for (auto kind : kKinds) {
    const Json* record = json::member(section, kind);
    if (absent(record)) continue;
    if (auto failed = check_kind(*record, fmt::format("{}.{}", path, kind))) return failed;
  }
  return std::nullopt;
}

FailureText check_me(const Json& me) {
  if (!me.is_object()) return "me: не объект";
  // The message is joined from kMeStats, so a new name appears in it by itself; kMaxStats has to
  // be raised by hand.
  if (const Json* stats = json::member(me, "stats"); !absent(stats) && !is_stat_list(*stats))
    return fmt::format("me.stats: ключи из {}", fmt::join(kMeStats, "/"));
  if (const Json* every = json::member(me, "every"); !absent(every) && !is_number_within(*every, 0, 60))
    return "me.every: 0..60";
  return std::nullopt;
}

FailureText first_failure(const Json& doc) {
  if (!doc.is_object()) return "не объект";
  // Required, and checked before the other members, so a document of another version is reported
  // as such and not by some member that differs.
  if (const Json* v = json::member(doc, "v"); !v || !is_version(*v)) return fmt::format("v: ожидается {}", kVersion);
  if (const Json* rev = json::member(doc, "rev"); !absent(rev) && !is_non_negative_whole(*rev)) return "rev: не число";
  if (const Json* order = json::member(doc, "consOrder"); !absent(order) && !is_key_list(*order))
    return "consOrder: список ключей";
  for (auto name : kSections) {
    const Json* section = json::member(doc, name);
    if (absent(section)) continue;
    if (auto failed = check_section(*section, std::string(name))) return failed;
  }
  if (const Json* me = json::member(doc, "me"); !absent(me)) {
    if (auto failed = check_me(*me)) return failed;
  }
  // A document nested too deep gets this message too, since within_limits does not tell which
  // limit was passed.
  if (!within_limits(doc, kMaxCompactBytes)) return "слишком большой файл правил";
  return std::nullopt;
}

}  // namespace

Result<uint64_t> validate_rules(const Json& doc) {
  // rules_rev runs only once `rev` is known to be missing, null or a non-negative whole number.
  if (auto failed = first_failure(doc)) return make_error(std::move(*failed));
  return rules_rev(doc);
}

std::string rules_message_in_english(std::string_view message) {
  std::string english = to_english(message);
  // A changed text means to_english knew the message; only an unchanged one goes on to the table
  // below.
  if (english != message) return english;
  // Each message above is an ASCII path, ": " and one of these.
  struct Pair {
    // Must match the wording in the checks byte for byte, including a trailing space; a phrase
    // that differs stays untranslated.
    std::string_view ru;
    std::string_view en;
  };
  static constexpr Pair kPhrases[] = {
      {"не объект", "not an object"},
      {"ожидается ", "expected "},
      {"не число", "not a number"},
      {"не список", "not a list"},
      {"список до 6 строк", "a list of up to 6 rows"},
      {"виды из ", "kinds from "},
      {"show или hide", "show or hide"},
      {"true или false", "true or false"},
      {"список ключей", "a list of keys"},
      {"список тегов", "a list of tags"},
      {"больше 200 правил", "more than 200 rules"},
      {"ключи из ", "keys from "},
      {"слишком большой файл правил", "rules file too large"},
  };
  // "v: ожидается 1" splits after "v: "; the phrase begins with "ожидается ", so the prefix,
  // "expected " and the rest "1" give "v: expected 1". Without a colon, as in "не объект", the
  // phrase starts at 0.
  size_t colon = message.rfind(": ");
  size_t at = colon == std::string_view::npos ? 0 : colon + 2;
  std::string_view phrase = message.substr(at);
  for (const Pair& p : kPhrases) {
    // Only the start is compared, so a number or a list of names after the phrase is kept. No
    // phrase begins with another, so the order of the table does not matter.
    if (phrase.substr(0, p.ru.size()) != p.ru) continue;
    return std::string(message.substr(0, at)) + std::string(p.en) + std::string(phrase.substr(p.ru.size()));
  }
  // Reached by messages such as "me.every: 0..60", which have no words to translate and come back
  // unchanged.
  return english;
}

}  // namespace skryer
