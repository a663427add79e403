#pragma once
// Saves in flight, so that the program's end waits for them instead of
// cutting one off with its temporary beside the file.
#include <chrono>

namespace skryer {

// Held for the length of one save. Once the end has begun, a save on any
// thread but the ending one waits for the process to end and never starts.
class SaveInFlight {
 public:
  SaveInFlight();
  ~SaveInFlight();
  SaveInFlight(const SaveInFlight&) = delete;
  SaveInFlight& operator=(const SaveInFlight&) = delete;
};

// Stops new saves and waits, at most `limit`, for those in flight to end.
// Returns whether they all did. Called once, when the program ends.
bool end_saves(std::chrono::milliseconds limit);

}  // namespace skryer
