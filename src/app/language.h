#pragma once
// The interface language and the English form of our own messages for the log.
#include <string>
#include <string_view>

namespace skryer {

// "ru", "en" or "zh": the setting when it is one of them, else the system's
// interface language.
std::string effective_language(std::string_view setting);

// The English form of one of our Russian messages, for the log; a message we
// do not know comes back unchanged.
std::string to_english(std::string_view message);

}  // namespace skryer
