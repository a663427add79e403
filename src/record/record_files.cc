#include "record/record_files.h"

#include <algorithm>

namespace skryer {

// Records are not written to files yet.
void save_match_records(http::Server&, std::vector<MatchRecord>) {}

std::vector<std::filesystem::path> list_pending_records(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    const std::filesystem::path& p = it->path();
    if (p.extension().native() != ".json") continue;
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return out;
}

size_t pending_record_count(const std::filesystem::path& folder) { return list_pending_records(folder).size(); }

}  // namespace skryer
