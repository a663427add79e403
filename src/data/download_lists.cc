/*
 * Turns two JSON reference files into flat lists of names for the icon downloads.
 * read_download_lists loads each file, then collect parses it and hands each member's value to a
 * pick function, which yields one text or nothing. A file that cannot be loaded or parsed gives an
 * empty list and leaves the other list unaffected.
 */
#include "data/download_lists.h"

#include "data/files.h"

namespace skryer {
namespace {

constexpr std::string_view kHeroNamePrefix = "npc_dota_hero_";

template <typename Pick>
std::vector<std::string> collect(const std::optional<std::string>& file, Pick pick) {
  std::vector<std::string> out;
  if (!file) return out;
  auto doc = json::parse(*file);
  if (!doc || !doc->is_object()) return out;
  // Member keys are ignored. An entry that `pick` turns down is skipped without ending the loop,
  // and repeated texts stay in the list.
  for (const auto& [key, entry] : doc->items()) {
    if (auto text = pick(entry)) out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace

std::optional<std::string> first_k_text(const Json& entry) {
  const Json* k = json::member(entry, "k");
  if (!k || !k->is_string()) return std::nullopt;
  return k->get<std::string>();
}

std::optional<std::string> hero_short_name(const Json& entry) {
  const Json* name = json::member(entry, "name");
  if (!name || !name->is_string()) return std::nullopt;
  const auto& text = name->get_ref<const std::string&>();
  // A bare prefix names no hero; it would only plan a download of ".png".
  if (text.size() <= kHeroNamePrefix.size() || text.compare(0, kHeroNamePrefix.size(), kHeroNamePrefix) != 0) return std::nullopt;
  // The test above leaves at least one character here: "npc_dota_hero_axe" gives "axe".
  return text.substr(kHeroNamePrefix.size());
}

std::vector<std::string> item_keys_of(const std::optional<std::string>& items_file) {
  return collect(items_file, first_k_text);
}

std::vector<std::string> hero_names_of(const std::optional<std::string>& heroes_file) {
  return collect(heroes_file, hero_short_name);
}

DownloadLists read_download_lists(const std::optional<std::filesystem::path>& dev_dir) {
  return {item_keys_of(load_data_file(dev_dir, "items-min.json")),
          hero_names_of(load_data_file(dev_dir, "heroes.json"))};
}

}  // namespace skryer
