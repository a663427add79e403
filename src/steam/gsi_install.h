#pragma once
// Connecting the game to the program and removing the connection.
#include <chrono>
#include <filesystem>

namespace skryer {

// Result codes, also the exit codes of --setup-dota and --remove-dota.
inline constexpr int kGsiDone = 0;
inline constexpr int kGsiNoSteamOrGame = 1;
inline constexpr int kGsiSteamStayedOpen = 2;
inline constexpr int kGsiNoConfigWritten = 3;
// An account file is damaged or could not be replaced: that account lacks the option.
inline constexpr int kGsiAccountNotChanged = 4;

// A closing Steam is looked at this often, at most this many times.
inline constexpr std::chrono::milliseconds kSteamClosePoll{500};
inline constexpr int kSteamCloseLooks = 120;

// Writes the configuration file into every game folder, then adds the launch
// option. Steam is closed and reopened for that only when allow_restart.
int install_gsi(bool allow_restart);
// Removes our configuration file and, unless another program's GSI file
// remains, the launch option.
int uninstall_gsi(bool allow_restart);

// Adds (enable) or removes the launch option in every account of the root:
// kGsiDone, or kGsiSteamStayedOpen when Steam runs and could not be closed
// (no account file is then touched), or, when adding, kGsiAccountNotChanged
// when an account file cannot be read as one or its new text not written
// (the others are still changed; a file the user made read-only is left
// out on purpose).
int apply_launch_option(const std::filesystem::path& root, bool enable, bool allow_restart);

}  // namespace skryer
