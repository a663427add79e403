#pragma once
// The display-rules document: its revision, its key lists, its validation and
// the built-in copy.
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"
#include "util/result.h"

namespace skryer {

// The first failed check as its Russian message, or the document's revision.
// Never throws, whatever the shape of `doc`. A document nested more than 1000
// levels deep fails as too large.
Result<uint64_t> validate_rules(const Json& doc);

// The English form of a rules exchange's failure for the log: `to_english`,
// and for a message of validate_rules its check in English, the path kept.
std::string rules_message_in_english(std::string_view message);

// `rev` of an object when it is a non-negative integer; 0 otherwise.
uint64_t rules_rev(const Json& doc);

// A list (possibly empty) of texts of 1 to 64 characters from a-z, 0-9, "_".
bool is_key_list(const Json& value);

// The built-in document, parsed; null if it does not parse.
Json embedded_rules();

}  // namespace skryer
