#pragma once
// The match recorder lives inside the match model and sees every packet.
// It records nothing yet: its queue of finished records stays empty.
#include <cstdint>
#include <vector>

#include "gsi/tracker.h"
#include "json/json.h"
#include "record/match_record.h"

namespace skryer {

struct MatchRecorder {
  MatchTracker tracker;
  std::vector<MatchRecord> finished;  // waiting for take_finished_records
};

// Last step of ingestion, for every packet, objects or not.
void record_packet(MatchRecorder& recorder, const Json& packet, uint64_t now_ms);

}  // namespace skryer
