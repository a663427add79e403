#pragma once
// The update installation: the release's installer downloaded and checked,
// then a shell script that waits for this program to end, runs the installer
// and starts the program again.
#include <filesystem>
#include <string>
#include <string_view>

#include "online/release.h"
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}

// Starts the installation of the release the last check found, unless there
// is none or an installation runs. Any thread.
void start_update_install(platform::App& app);

// The installation's body. On success it ends the program; every failure is
// logged and kept in the update state.
void install_update(platform::App& app, Release release);

// The update folder inside the temporary folder.
std::filesystem::path update_folder(const std::filesystem::path& temp);

// Creates the folder (and its missing parents) for the user alone. One that
// exists must be a real folder of the user with no group or other access:
// the temporary folder is shared, and nobody else may swap the checked
// installer before it runs. The error is the system's text.
Result<void> prepare_update_folder(const std::filesystem::path& folder);

// "skryer-{version}-setup.run" with only the version's ".", ASCII digits and
// ASCII letters kept, so a version never names another folder.
std::string setup_file_name(std::string_view version);

// The script beside the installer: the same path ending in ".sh".
std::filesystem::path script_path(const std::filesystem::path& setup);

// A path for a POSIX shell: in single quotes, each quote written '\''.
std::string shell_quoted(std::string_view text);

// The update script for the process `pid`, the installer `setup` and the
// program at `exe`.
std::string update_script_text(long pid, const std::filesystem::path& setup, const std::filesystem::path& exe);

// The file's SHA-256 as 64 lower-case hexadecimal digits. The error is the
// system's text.
Result<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace skryer
