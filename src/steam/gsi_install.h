#pragma once
// Connecting the game to the program and removing the connection.
namespace skryer {

// Result codes, also the exit codes of --setup-dota and --remove-dota.
inline constexpr int kGsiDone = 0;
inline constexpr int kGsiNoSteamOrGame = 1;
inline constexpr int kGsiSteamStayedOpen = 2;
inline constexpr int kGsiNoConfigWritten = 3;

int install_gsi(bool allow_restart);
int uninstall_gsi(bool allow_restart);

}  // namespace skryer
