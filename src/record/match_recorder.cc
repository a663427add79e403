#include "record/match_recorder.h"

namespace skryer {

void record_packet(MatchRecorder&, const Json&, uint64_t) {}

}  // namespace skryer
