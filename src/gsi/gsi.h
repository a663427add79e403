#pragma once
// What the local server needs of the game-state subsystem: the match model,
// the connection status memory, ingestion and the views.
#include <cstdint>
#include <string>
#include <vector>

#include "gsi/model.h"
#include "json/json.h"
#include "record/match_record.h"

namespace skryer {

// Zero to two INFO lines for an accepted packet; updates the status memory.
std::vector<std::string> gsi_status_lines(GsiStatus& status, const json::Value& packet);

// Takes one accepted packet into the model at time `now` (now_ms). Gives back
// the packet it replaced, so that the caller can free that outside the lock.
SharedJson ingest_packet(GsiState& state, json::Document packet, uint64_t now);
// The same for a packet in the library's tree.
SharedJson ingest_packet(GsiState& state, const Json& packet, uint64_t now);

// The body of GET "/state": "state", "packets", "lastPacketAt".
Json state_json(const GsiState& state);

// The views may refresh the cached Steam id while they find the own slot.
Json allies_json(GsiState& state);
Json purchases_json(GsiState& state);

// Finished match records handed over by the recorder, each given the heroes
// of both sides; empty while the recorder has finished none. A record closed
// by the next match already carries the sides it had before that match.
std::vector<MatchRecord> take_finished_records(GsiState& state);

// {"allies", "foes"}: the heroes of both sides as the model holds them now,
// slot text to hero name, as a finished record carries them.
Json record_sides(GsiState& state);

// Whether a match runs now (fresh packet of a running match).
bool in_game_now(const GsiState& state, uint64_t now);

}  // namespace skryer
