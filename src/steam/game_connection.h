#pragma once
// The game-connection check and the connect command.
namespace skryer {
namespace platform {
class App;
}

// Counts what the connection lacks, stores it in the application state,
// logs the result at the first check and whenever a count changes, and
// tells the overlay page and an open settings window. Runs on the calling
// thread; reads files only.
void check_dota_connection(platform::App& app);

// The page command "link": starts the connect job on a thread of its own
// unless one runs.
void start_connect_dota_once(platform::App& app);

// The connect job: sets the game up, asks before Steam is closed, shows the
// outcome in a message box, checks again and clears the connect-job flag
// (also when it fails). Blocks on the boxes and on Steam's shutdown.
void connect_to_dota(platform::App& app);

// Makes the next check the first one again (tests).
void forget_first_connection_check();

}  // namespace skryer
