#pragma once
// The program's entry point: the one-shot command-line modes, or the desktop
// application with its single instance, start entry and hotkeys.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"

namespace skryer {

// Runs the program with its arguments (argument 0 included) on the installed
// platform and gives the process exit code: a one-shot mode's code, or 0 when
// the event loop ends. A failed start stops the program.
int app_main(const std::vector<std::string>& args);

// The exit code of a one-shot mode the arguments ask for; nothing for a
// normal start.
std::optional<int> run_one_shot_mode(const std::vector<std::string>& args);

bool has_autostart_arg(const std::vector<std::string>& args);

// Writes "exit" when the event loop has ended.
void on_run_event(platform::RunEvent event);

// Whether `path` names a downloaded installer we may delete: its file name,
// valid text, in ASCII lower case longer than 3 bytes, ends in ".exe" and
// contains "setup", and it is an existing regular file.
bool is_deletable_installer(const std::filesystem::path& path);

// Removes the file, retrying every 0.5 s while it stays in place, for at most
// a minute. `remove` and `sleep_ms` are the system's unless a test gives its own.
void remove_installer(const std::filesystem::path& path,
                      const std::function<bool(const std::filesystem::path&)>& remove = {},
                      const std::function<void(int)>& sleep_ms = {});

}  // namespace skryer
