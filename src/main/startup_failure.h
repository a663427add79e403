#pragma once
// The message a failed start stops with, in the user's language.
#include <string>
#include <string_view>

namespace skryer {

// "could not start the overlay: {reason}" in `lang` ("ru", "en" or "zh"),
// the reason too when it is one of the start's own failures (its rest, a
// display name for one, kept as it is); another reason as it came.
std::string startup_failure_text(std::string_view reason, std::string_view lang);

// The language of the settings file, as the start would choose it: the
// system's when the file is missing, damaged or names none of the three.
std::string startup_language();

}  // namespace skryer
