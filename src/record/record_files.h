#pragma once
// Saving finished match records and uploading them.
#include <vector>

#include "record/match_record.h"

namespace skryer {
namespace http {
struct Server;
}

void save_match_records(http::Server& server, std::vector<MatchRecord> records);

}  // namespace skryer
