#pragma once
// The icon-download lists that start-up reads from the reference data: the
// item keys of items-min.json and the short hero names of heroes.json.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace skryer {

// The "k" text of one items-min entry; nothing when the entry is not an
// object or its "k" is missing or not a text.
std::optional<std::string> first_k_text(const Json& entry);

// The short name of one heroes entry: its "name" after "npc_dota_hero_";
// nothing when the name is not a text, lacks the prefix or has nothing after it.
std::optional<std::string> hero_short_name(const Json& entry);

// The item keys of an items-min document, in file order; empty when the bytes
// are missing, are not JSON or the document is not an object.
std::vector<std::string> item_keys_of(const std::optional<std::string>& items_file);

// The short hero names of a heroes document, in file order; empty on the same
// failures.
std::vector<std::string> hero_names_of(const std::optional<std::string>& heroes_file);

struct DownloadLists {
  std::vector<std::string> item_keys;
  std::vector<std::string> hero_names;
};

// Both lists from "items-min.json" and "heroes.json" as load_data_file finds
// them (developer copy, else built-in).
DownloadLists read_download_lists(const std::optional<std::filesystem::path>& dev_dir);

}  // namespace skryer
