/*
 * Turns the last game packet into a JSON snapshot of the own hero, and boils such a snapshot down
 * to a text that can be compared with the last one sent. build_live_snapshot checks phase, player
 * and hero first, then copies chosen keys and collects abilities and items through sorted_entries,
 * which keeps only named entries with numbered keys. change_signature reads the finished snapshot,
 * so it relies on the key names written here, "slot" and "ability_charges" among them. Nothing is
 * stored between calls.
 */
#include "online/live_snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "gsi/model.h"
#include "gsi/readers.h"
#include "gsi/slots.h"
#include "util/text.h"

namespace skryer {
namespace {

// "charges" is picked here under the packet's name; abilities_of then moves it to
// "ability_charges", replacing a value already there.
const std::vector<std::string_view> kAbilityKeys = {
    "name",     "level",   "can_cast",        "passive",     "cooldown",       "max_cooldown",
    "ultimate", "charges", "ability_charges", "max_charges", "charge_cooldown"};
const std::vector<std::string_view> kItemFields = {"name",         "can_cast",       "passive",      "cooldown",
                                                   "max_cooldown", "charges",        "item_charges", "ability_charges",
                                                   "max_charges",  "charge_cooldown"};

bool named(const json::Value& value) {
  auto name = json_text(json::member(value, "name"));
  return value.is_object() && name && !name->empty() && *name != "empty";
}

// Strictly the JSON boolean true: a number 1 or a text does not count, nor does an absent value.
bool is_true(const json::Value* value) { return value && value->is_boolean() && value->get<bool>(); }

// A slot number 0 to 5: the inventory, not the backpack or the stash.
bool in_inventory(const Json& entry) {
  const Json* slot = json::member(entry, "slot");
  return slot && slot->is_number_integer() && slot->get<int64_t>() >= 0 && slot->get<int64_t>() <= 5;
}

// Looks at slots 0 to 5 alone: an item lying in slot 7 is not found, so items_of still adds its
// entry for the hero's flag.
bool holds_item(const Json& items, std::string_view name) {
  for (const Json& e : items) {
    auto n = json_text(json::member(e, "name"));
    if (n && *n == name && in_inventory(e)) return true;
  }
  return false;
}

// Slot 16 comes after the 15 given to the teleport item, so appended entries keep the list
// ascending. Several of them can share 16, so a slot number does not identify an entry.
Json added_entry(std::string_view name) { return Json{{"name", name}, {"slot", 16}}; }

Json abilities_of(const json::Value& packet) {
  Json list = sorted_entries(json::member(packet, "abilities"), "ability", kAbilityKeys);
  for (Json& entry : list) {
    const Json* charges = json::member(entry, "charges");
    if (!charges) continue;
    // Copied before the key is removed, because `charges` points into the entry that is about to
    // change.
    Json value = *charges;
    json::remove_key(entry, "charges");
    entry["ability_charges"] = std::move(value);
  }
  return list;
}

// Joins three sources: the numbered slots, the teleport slot and upgrades known only from the
// hero's flags and buffs. The order of appending is fixed, since the signature depends on the
// order of the list.
Json items_of(const json::Value& packet, const json::Value& hero) {
  const json::Value* items = json::member(packet, "items");
  Json list = sorted_entries(items, "slot", kItemFields);
  // sorted_entries already gives nothing for a team-keyed object; the test is repeated because the
  // teleport item is read from `items` directly.
  if (items && items->is_object() && !is_team_keyed(items)) {
    // "teleport0" does not begin with "slot", so sorted_entries has passed over it.
    const json::Value* tp = json::member(*items, "teleport0");
    if (tp && named(*tp)) {
      Json entry = pick_json_keys(*tp, kItemFields);
      entry["slot"] = 15;
      list.push_back(std::move(entry));
    }
  }
  if (is_true(json::member(hero, "aghanims_shard")) && !holds_item(list, "item_aghanims_shard"))
    list.push_back(added_entry("item_aghanims_shard"));
  // A scepter carried in slots 0 to 5 is already listed under its own name. The flag without one
  // adds the "_2" name instead.
  if (is_true(json::member(hero, "aghanims_scepter")) && !holds_item(list, "item_ultimate_scepter"))
    list.push_back(added_entry("item_ultimate_scepter_2"));
  // The buff's key alone decides; its value is not read.
  const json::Value* buffs = json::member(hero, "permanent_buffs");
  if (buffs && buffs->is_object() && buffs->contains("modifier_item_moon_shard_consumed"))
    list.push_back(added_entry("item_moon_shard"));
  return list;
}

// A number as the signature writes it: shortest form, no exponent, no
// fraction when whole; 0 when absent or not a number.
std::string number_text(const Json* value) {
  double v = value && value->is_number() ? value->get<double>() : 0.0;
  // Large enough for any double in fixed form: the largest has 309 digits and the smallest needs
  // under 330 characters. to_chars therefore cannot run out of room, and its error code is not
  // looked at.
  char buffer[400];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}

double number_of(const Json* value) { return value && value->is_number() ? value->get<double>() : 0.0; }

// An ability "a" in slot 2 at level 3, with cooldown 7.5 and one charge, gives "a:2:3:true:1:0".
// The cooldown is reduced to running or not: 7.5 falling to 6.4 leaves the text unchanged, while
// reaching 0 changes it.
std::string entry_signature(const Json& entry) {
  auto name = json_text(json::member(entry, "name"));
  const Json* charges = json::member(entry, "charges");
  const Json* item_charges = json::member(entry, "item_charges");
  // An item may carry its count under either key, so the larger is taken; with "item_charges" 3
  // and no "charges" the last field is 3. Abilities had "charges" renamed and end in 0.
  Json larger = std::max(number_of(charges), number_of(item_charges));
  return fmt::format("{}:{}:{}:{}:{}:{}", name ? *name : "", number_text(json::member(entry, "slot")),
                     number_text(json::member(entry, "level")),
                     number_of(json::member(entry, "cooldown")) > 0 ? "true" : "false",
                     number_text(json::member(entry, "ability_charges")), number_text(&larger));
}

}  // namespace

Json pick_json_keys(const json::Value& object, const std::vector<std::string_view>& keys) {
  Json out = Json::object();
  for (std::string_view key : keys) {
    if (const json::Value* v = json::member(object, key)) out[std::string(key)] = json::to_json(*v);
  }
  return out;
}

std::optional<Json> numbered_key(std::string_view key, const json::Value& value, std::string_view prefix,
                                 const std::vector<std::string_view>& keys) {
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  // With the prefix "slot", "slot3" yields 3, while "stash3" has already been turned away by the
  // prefix test.
  auto number = parse_i64(key.substr(prefix.size()));
  if (!number || !named(value)) return std::nullopt;
  Json entry = pick_json_keys(value, keys);
  entry["slot"] = *number;
  return entry;
}

Json sorted_entries(const json::Value* value, std::string_view prefix, const std::vector<std::string_view>& keys) {
  Json list = Json::array();
  if (!value || !value->is_object() || is_team_keyed(value)) return list;
  std::vector<std::pair<int64_t, Json>> entries;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (auto entry = numbered_key(it.key(), it.value(), prefix, keys)) {
      int64_t n = (*entry)["slot"].get<int64_t>();
      entries.emplace_back(n, std::move(*entry));
    }
  }
  // Compared as numbers, "slot2" comes before "slot10" whatever the order in the packet. A steady
  // order also keeps a mere reshuffle from looking like a change.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [n, entry] : entries) list.push_back(std::move(entry));
  return list;
}

std::optional<Json> build_live_snapshot(GsiState& state) {
  const json::Value& packet = state.last_packet;
  if (!packet.is_object()) return std::nullopt;
  const json::Value* map = json::member(packet, "map");
  auto phase = map ? json_text(json::member(*map, "game_state")) : std::nullopt;
  if (!phase || (*phase != "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS" && *phase != "DOTA_GAMERULES_STATE_PRE_GAME"))
    return std::nullopt;
  const json::Value* player = json::member(packet, "player");
  const json::Value* hero = json::member(packet, "hero");
  if (!player || !player->is_object() || is_team_keyed(player)) return std::nullopt;
  if (!hero || !hero->is_object() || is_team_keyed(hero)) return std::nullopt;
  auto hero_name = json_text(json::member(*hero, "name"));
  if (!hero_name || hero_name->empty()) return std::nullopt;

  Json snapshot = Json::object();
  const json::Value* matchid = json::member(*map, "matchid");
  // A missing value becomes null here and for team, slot and game time, so these keys are always
  // present. The hero part differs: its absent keys are left out.
  snapshot["matchid"] = matchid ? json::to_json(*matchid) : Json();
  auto team = json_text(json::member(*player, "team_name"));
  snapshot["team"] = team && !team->empty() ? Json(std::string(*team)) : Json();
  auto slot = own_slot(state);
  snapshot["slot"] = slot ? Json(*slot) : Json();
  const json::Value* game_time = json::member(*map, "game_time");
  snapshot["game_time"] = game_time ? json::to_json(*game_time) : Json();
  Json hero_part = pick_json_keys(*hero, {"level", "alive", "respawn_seconds"});
  hero_part["name"] = std::string(*hero_name);
  snapshot["hero"] = std::move(hero_part);
  snapshot["abilities"] = abilities_of(packet);
  snapshot["items"] = items_of(packet, *hero);
  return snapshot;
}

// Serves "items" as well as "abilities". Each entry contributes at least its colons, so `out` is
// empty only before the first one, which is what the separator test relies on.
std::string ability_signature(const Json& snapshot, std::string_view key) {
  const Json* list = json::member(snapshot, key);
  if (!list || !list->is_array()) return "";
  std::string out;
  for (const Json& entry : *list) {
    if (!out.empty()) out += '|';
    out += entry_signature(entry);
  }
  return out;
}

// Match, team, slot, game time and respawn seconds are left out: a change in them alone does not
// alter the signature.
std::string change_signature(const Json& snapshot) {
  const Json* hero = json::member(snapshot, "hero");
  const Json hero_value = hero ? *hero : Json();
  auto name = json_text(json::member(hero_value, "name"));
  const Json* alive = json::member(hero_value, "alive");
  // A missing or non-boolean "alive" counts as alive; only an explicit false gives "false".
  bool alive_flag = !(alive && alive->is_boolean()) || alive->get<bool>();
  return fmt::format("{}/{}/{}/{}/{}", name ? *name : "", number_text(json::member(hero_value, "level")),
                     alive_flag ? "true" : "false", ability_signature(snapshot, "abilities"),
                     ability_signature(snapshot, "items"));
}

}  // namespace skryer
