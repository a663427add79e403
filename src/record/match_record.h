#pragma once
// One finished match record, as the recorder hands it over.
#include "json/json.h"

namespace skryer {

struct MatchRecord {
  Json body;
};

}  // namespace skryer
