#pragma once
// Saving finished match records as files in the records folder, and finding
// the ones the online service has not taken yet.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "json/json.h"
#include "record/match_record.h"

namespace skryer {
namespace http {
struct Server;
}

// Writes each record as compact JSON into the server's records folder (one
// failure does not stop the others) and, with a linked account, starts its
// upload. Logs a line per record, a failure with the system's reason. A
// record that could not be written is kept in memory and written by the next
// save, before the new records.
void save_match_records(http::Server& server, std::vector<MatchRecord> records);

// Writes the records kept after failed saves into the folder (or keeps them
// on); the quit and every upload pass try once more.
void save_unsaved_records(const std::filesystem::path& folder);
void save_all_unsaved_records();
size_t unsaved_record_count(const std::filesystem::path& folder);

// At start: a temporary left by a save that ended before its rename holds the
// whole record when it reads as the record its name was made from; such a
// record takes its name (unless already sent), every other temporary of a
// record goes. How many were recovered.
size_t recover_record_temporaries(const std::filesystem::path& folder);

// "{started_at}-{match id}.json": the match id keeps only its ASCII letters
// and digits when it is a text and is "0" otherwise; a started_at that is not
// an unsigned integer is written as 0.
std::string record_file_name(const Json& record);

// The records of the folder not yet taken by the service (files directly in
// it ending in exactly ".json"), in ascending byte order of their paths. A
// folder that cannot be listed gives none; unreadable entries are skipped.
std::vector<std::filesystem::path> list_pending_records(const std::filesystem::path& folder);
size_t pending_record_count(const std::filesystem::path& folder);

// Called, on the thread that did it, after a record file was saved and after
// an upload was sent or failed, so that a shown pending count follows. One
// per process; a new one replaces the old, nullptr removes it.
void set_records_changed_callback(std::function<void()> callback);
void notify_records_changed();

}  // namespace skryer
