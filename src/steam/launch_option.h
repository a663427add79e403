#pragma once
// The game's launch option -gamestateintegration in a Steam account's
// localconfig.vdf, changed by splicing the text so that every other byte
// stays as it was.
#include <optional>
#include <string>
#include <string_view>

namespace skryer {

inline constexpr std::string_view kGsiOption = "-gamestateintegration";

// The options with the option added (unchanged when a word already is it,
// in any letter case).
std::string add_gsi_option(std::string_view opts);
// The options with every word that is the option cut out together with the
// white space before it, then trimmed (unchanged when none is).
std::string remove_gsi_option(std::string_view opts);

// The file's new text with the option added (enable) or removed; nothing when
// nothing is to change or the file lacks the expected structure.
std::optional<std::string> edit_localconfig(std::string_view text, bool enable);

// True when adding the option would change the file: the account lacks it.
bool localconfig_lacks_option(std::string_view text);

// Whether the file reads as the account configuration Steam writes: text
// without NUL bytes that parses and holds the UserLocalConfigStore block. One
// cut short, overwritten with binary data or padded with NULs tells nothing
// of the launch option, and the option cannot be added to it.
bool localconfig_intact(std::string_view text);

}  // namespace skryer
