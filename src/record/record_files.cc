#include "record/record_files.h"

namespace skryer {

// Records are not written to files yet.
void save_match_records(http::Server&, std::vector<MatchRecord>) {}

}  // namespace skryer
