#pragma once
// The real platform on a Linux desktop.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace skryer::platform {

// XDG base folders, read from the environment at every call.
class XdgFolders final : public Folders {
 public:
  Result<std::filesystem::path> roaming() override;
  Result<std::filesystem::path> local() override;
  std::filesystem::path temp() override;
  Result<std::filesystem::path> own_path() override;
};

// The desktop keyring through the Secret Service (libsecret).
class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view name) override;
  Result<void> write(std::string_view name, std::string_view secret) override;
  Result<void> remove(std::string_view name) override;
};

// A lock file in the runtime folder, held with flock, and a Unix socket beside
// it on which the running instance hears later starts.
class FlockSingleInstance final : public SingleInstance {
 public:
  InstanceRole claim(const std::vector<std::string>& args, const std::string& cwd,
                     SecondStartHandler on_second_start) override;
  // Removes the socket, then the lock file, then lets the lock go.
  void release() override;

 private:
  std::mutex mutex_;
  int lock_fd_ = -1;
  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;  // empty unless this process bound it
};

// An XDG autostart entry, $XDG_CONFIG_HOME/autostart/local.skryer.desktop.
class XdgAutostart final : public Autostart {
 public:
  void set_args(std::vector<std::string> args) override { args_ = std::move(args); }
  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

 private:
  std::vector<std::string> args_;
};

class LinuxHost final : public Host {
 public:
  std::string os_version() override;
  std::string ui_language() override;
};

// Child processes through fork and exec.
class PosixProcesses final : public Processes {
 public:
  using Processes::run;
  Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<std::string>& input, const OutputLimit& limit) override;
  Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                              bool new_session) override;
};

// The desktop proxy from GNOME's settings, in mode "manual" only.
class GnomeSystemProxy final : public SystemProxy {
 public:
  std::optional<std::string> proxy_server() override;
};

// One of GNOME's per-scheme proxies ("https", "http", "socks").
struct GnomeProxyEntry {
  std::string scheme;
  std::string host;
  int port = 0;
};

// The proxy list for GNOME's mode and proxies: "scheme=host:port" joined by
// ";" in the given order, an entry without host or port left out, an IPv6
// host bracketed. Nothing unless the mode is "manual" and one entry is left.
std::optional<std::string> gnome_proxy_text(std::string_view mode, const std::vector<GnomeProxyEntry>& entries);

// Steam's folder from the home folders, programs from /proc.
class ProcSteamSystem final : public SteamSystem {
 public:
  std::optional<std::filesystem::path> steam_folder() override;
  bool process_running(const std::string& name) override;
  void pause(std::chrono::milliseconds span) override;
};

// The first existing of home/.steam/steam, data_home/Steam and the Flatpak's
// home/.var/app/com.valvesoftware.Steam/.local/share/Steam, canonical. An
// empty path is left out.
std::optional<std::filesystem::path> first_steam_folder(const std::filesystem::path& home,
                                                        const std::filesystem::path& data_home);

// $HOME when absolute, else the user's entry in the password database.
Result<std::filesystem::path> home_folder();

// The primary language of a locale value ("uk_UA.UTF-8" → "uk").
std::string locale_language(std::string_view value);

// The Exec line's value for a program and its arguments, quoted and escaped
// as desktop entries want it.
std::string desktop_exec_value(const std::vector<std::string>& command);

// The folder that holds the single-instance lock and socket.
Result<std::filesystem::path> instance_folder();

// Makes the allocator hand every large block back to the system when it is
// freed, so a burst of large requests leaves no memory behind. At start.
void keep_large_blocks_apart();

class LinuxPlatform final : public Platform {
 public:
  Folders& folders() override { return folders_; }
  CredentialStore& credentials() override { return credentials_; }
  SingleInstance& single_instance() override { return instance_; }
  Autostart& autostart() override { return autostart_; }
  Host& host() override { return host_; }
  Processes& processes() override { return processes_; }
  SystemProxy& system_proxy() override { return proxy_; }
  SteamSystem& steam_system() override { return steam_; }
  Result<std::unique_ptr<App>> make_app(const std::vector<std::string>& args) override;

 private:
  XdgFolders folders_;
  SecretServiceStore credentials_;
  FlockSingleInstance instance_;
  XdgAutostart autostart_;
  LinuxHost host_;
  PosixProcesses processes_;
  GnomeSystemProxy proxy_;
  ProcSteamSystem steam_;
};

}  // namespace skryer::platform
