/*
 * Builds the JSON views of the match model that the server answers with and streams, and adds both
 * sides' heroes to finished match records. The functions take no lock themselves, so the caller
 * holds the one on GsiState for the whole call and a view shows a single moment. Slots come out as
 * decimal text when they are object keys and as numbers inside lists.
 */
#include <algorithm>
#include <set>

#include "gsi/gsi.h"
#include "gsi/readers.h"
#include "gsi/slots.h"

namespace skryer {
namespace {

constexpr std::string_view kItemKeys[] = {"slot0", "slot1", "slot2", "slot3", "slot4", "slot5", "neutral0"};

Json value_or_null(const json::Value* value) { return value ? json::to_json(*value) : Json(nullptr); }

// Empty text becomes null too, so a reader has one case for "no name".
Json non_empty_text_or_null(const json::Value* value) {
  auto text = json_text(value);
  return text && !text->empty() ? Json(std::string(*text)) : Json(nullptr);
}

// The team-keyed section's entry for team T, player E; a value without
// members when the section is not team-keyed or lacks it.
const json::Value& team_entry(const json::Value& packet, std::string_view section, std::string_view team,
                              std::string_view player) {
  // Static, so that the reference returned stays valid after the call.
  static const json::Value kNone;
  const json::Value* value = json::member(packet, section);
  if (!is_team_keyed(value)) return kNone;
  const json::Value* t = json::member(*value, team);
  const json::Value* e = t ? json::member(*t, player) : nullptr;
  return e ? *e : kNone;
}

Json item_keys(const json::Value& items) {
  Json keys = Json::array();
  for (std::string_view slot : kItemKeys) {
    const json::Value* item = json::member(items, slot);
    auto name = item && item->is_object() ? json_text(json::member(*item, "name")) : std::nullopt;
    // Empty slots leave no gap: with items in slot0 and slot2 only, the array has two entries, so
    // a position in it is not a slot number.
    if (!name || name->empty() || *name == "empty") continue;
    std::string_view n = *name;
    // "item_blink" is listed as "blink"; a name without the prefix stays as it is.
    if (n.substr(0, 5) == "item_") n.remove_prefix(5);
    keys.push_back(std::string(n));
  }
  return keys;
}

Json ally_entry(const json::Value& player, const json::Value& hero, const json::Value& items, int64_t slot) {
  Json entry = Json::object();
  entry["slot"] = slot;
  entry["name"] = non_empty_text_or_null(json::member(player, "name"));
  entry["heroName"] = non_empty_text_or_null(json::member(hero, "name"));
  entry["level"] = value_or_null(json::member(hero, "level"));
  entry["gold"] = value_or_null(json::member(player, "gold"));
  entry["netWorth"] = value_or_null(json::member(player, "net_worth"));
  entry["itemKeys"] = item_keys(items);
  return entry;
}

// The sort key of an ally's entry; a slot that is missing or not an integer counts as 0, so
// sorting needs no error path.
int64_t entry_slot(const Json& entry) {
  const Json* slot = json::member(entry, "slot");
  if (!slot || !slot->is_number_integer()) return 0;
  // Converting such a value to a signed one would wrap it to a negative slot.
  if (slot->is_number_unsigned() && slot->get<uint64_t>() > INT64_MAX) return 0;
  return slot->get<int64_t>();
}

// Writes a slot map as an object, leaving out the slot `skip`: slots 2 and 10 with skip 2 give
// only the key "10". An empty `skip` differs from every slot, so nothing is left out.
template <typename Value, typename Write>
Json slot_object(const std::map<int64_t, Value>& map, std::optional<int64_t> skip, Write write) {
  Json out = Json::object();
  for (const auto& [slot, value] : map)
    if (slot != skip) out[std::to_string(slot)] = write(value);
  return out;
}

Json hero_object(const HeroMap& heroes) {
  return slot_object(heroes, std::nullopt, [](const std::string& h) { return Json(h); });
}

template <typename Map>
Json slot_list(const Map& map, std::optional<int64_t> skip = std::nullopt) {
  Json out = Json::array();
  for (const auto& entry : map)
    if (entry.first != skip) out.push_back(entry.first);
  return out;
}

// Pairs each minimap hero except the player's own with the ally slot that holds the same hero
// name. The lowest such slot wins, and a hero found in no slot is still listed, with a null slot.
Json team_list(GsiState& state, std::optional<int64_t> own, const HeroMap& allies) {
  Json team = Json::array();
  auto minimap = minimap_heroes(state);
  // Without an own slot or a minimap the answer is an empty array, not null.
  if (!own || !minimap) return team;
  for (const MinimapHero& h : *minimap) {
    if (h.is_self) continue;
    Json slot = nullptr;
    for (const auto& [s, name] : allies) {
      if (name == h.name) {
        slot = s;
        break;
      }
    }
    Json entry = Json::object();
    entry["slot"] = std::move(slot);
    entry["heroName"] = h.name;
    team.push_back(std::move(entry));
  }
  return team;
}

// Collects the slots whose manual or screen hero contradicts the inferred ones. With slot 1 set to
// "axe", both an inferred "lina" in slot 1 and an inferred "axe" in slot 3 put slot 1 in the list.
Json conflicts(const GsiState& state) {
  const auto& inferred = state.inferred_heroes;
  auto disagrees = [&](int64_t s, const std::string& h) {
    for (const auto& [slot, hero] : inferred) {
      if (slot != s && hero == h) return true;
      if (slot == s && hero != h) return true;
    }
    return false;
  };
  // A set, because a slot can be found by more than one loop; it also sorts the result.
  std::set<int64_t> out;
  for (const auto& [s, h] : state.manual_allies)
    if (disagrees(s, h)) out.insert(s);
  // A manual entry outranks the screen: its slot was judged above and is not judged again by the
  // screen's hero.
  for (const auto& [s, h] : state.screen_heroes)
    if (!state.manual_allies.count(s) && disagrees(s, h)) out.insert(s);
  // An unresolved slot counts as a conflict only when there is an inferred hero for it and no
  // manual one.
  for (int64_t s : state.unresolved_slots)
    if (!state.manual_allies.count(s) && inferred.count(s)) out.insert(s);
  return Json(std::vector<int64_t>(out.begin(), out.end()));
}

}  // namespace

Json state_json(const GsiState& state) {
  Json out = Json::object();
  // Members of an ordered object are copied, not moved, when it grows: make
  // room first so the packet is copied once.
  out.get_ref<Json::object_t&>().reserve(3);
  out["state"] = state.last_packet.to_json();
  out["packets"] = state.packets;
  out["lastPacketAt"] = state.last_packet_at;
  return out;
}

// Lists the player's allies from a team-keyed packet, ordered by slot. "list" is null, not an
// empty array, when the own slot is unknown, the section has another shape or no ally is found.
Json allies_json(GsiState& state) {
  Json none = Json::object();
  none["list"] = nullptr;
  auto own = own_slot(state);
  const json::Value& packet = state.last_packet;
  const json::Value* players = json::member(packet, "player");
  if (!own || !is_team_keyed(players)) return none;

  std::vector<Json> entries;
  for (auto team = players->begin(); team != players->end(); ++team) {
    if (!team->is_object()) continue;
    for (auto player = team->begin(); player != team->end(); ++player) {
      if (!player->is_object()) continue;
      WholeNumber p = value_as_whole(json::member(*player, "player_slot"));
      // Leaves out rows without a whole slot number, the player's own row and slots of the other
      // half.
      if (!p.whole || p.value == *own || !same_half(p.value, *own)) continue;
      // Hero and items are looked up under the same team and player keys as the row; an ally
      // missing there still gets an entry, with null hero fields and no items.
      const json::Value& hero = team_entry(packet, "hero", team.key(), player.key());
      const json::Value& items = team_entry(packet, "items", team.key(), player.key());
      entries.push_back(ally_entry(*player, hero, items, p.value));
    }
  }
  if (entries.empty()) return none;
  // Stable, so entries with equal slots keep the packet's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Json& a, const Json& b) { return entry_slot(a) < entry_slot(b); });
  Json out = Json::object();
  out["list"] = Json(std::move(entries));
  return out;
}

// Gathers what is known per slot. The player's own slot is left out of purchases, glyphs, deaths
// and the manual list, and is given in "mySlot" instead, which is null while unknown.
Json purchases_json(GsiState& state) {
  auto own = own_slot(state);
  HeroMap allies = allies_of(state);
  Json out = Json::object();
  out["matchid"] = state.event_tracker.last_matchid ? *state.event_tracker.last_matchid : Json(nullptr);
  out["bySlot"] = slot_object(state.by_slot, own, [](const std::vector<Json>& list) { return Json(list); });
  out["glyphs"] = slot_object(state.glyphs, own, [](const std::vector<Json>& list) { return Json(list); });
  out["deaths"] = slot_object(state.deaths, own, [](uint64_t n) { return Json(n); });
  out["mySlot"] = own ? Json(*own) : Json(nullptr);
  out["heroes"] = hero_object(allies);
  out["team"] = team_list(state, own, allies);
  out["manual"] = slot_list(state.manual_allies, own);
  out["conflicts"] = conflicts(state);
  out["enemies"] = Json(std::vector<std::string>(state.enemies_seen.begin(), state.enemies_seen.end()));
  out["foes"] = hero_object(foes_of(state));
  out["foesManual"] = slot_list(state.manual_foes);
  out["screen"] = slot_list(state.screen_heroes);
  return out;
}

// Hands over the finished records and empties the recorder, so no record is handed out twice. The
// sides come from the model as it stands now, which is why post_gsi calls this in the same hold as
// ingest_packet.
std::vector<MatchRecord> take_finished_records(GsiState& state) {
  std::vector<MatchRecord> records = std::move(state.recorder.finished);
  state.recorder.finished.clear();
  std::optional<Json> sides;  // built once, and only when a record needs them
  for (MatchRecord& record : records) {
    // A record that already has "allies" keeps its own sides.
    if (!record.body.is_object() || record.body.contains("allies")) continue;
    if (!sides) sides = record_sides(state);
    record.body["allies"] = (*sides)["allies"];
    record.body["foes"] = (*sides)["foes"];
  }
  return records;
}

Json record_sides(GsiState& state) {
  Json out = Json::object();
  out["allies"] = hero_object(allies_of(state));
  out["foes"] = hero_object(foes_of(state));
  return out;
}

}  // namespace skryer
