#pragma once
// Saving finished match records and uploading them.
#include <cstddef>
#include <filesystem>
#include <vector>

#include "record/match_record.h"

namespace skryer {
namespace http {
struct Server;
}

void save_match_records(http::Server& server, std::vector<MatchRecord> records);

// The records of the folder not yet taken by the service (files directly in
// it ending in exactly ".json"), in ascending byte order of their paths. A
// folder that cannot be listed gives none; unreadable entries are skipped.
std::vector<std::filesystem::path> list_pending_records(const std::filesystem::path& folder);
size_t pending_record_count(const std::filesystem::path& folder);

}  // namespace skryer
