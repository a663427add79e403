/*
 * Downloads a release's installer, compares its SHA-256 with the one the release names, and starts
 * a detached shell script that finishes the job once this program has ended. start_update_install
 * claims the installing flag under the update lock and runs install_update on a thread of the
 * shared job group; install_steps does the work in a fixed order and stops at the first error.
 * Success asks the application to quit with the flag still set, while failure clears it and stores
 * the error for the settings page.
 */
#include "online/update_install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/app_state.h"
#include "app/language.h"
#include "app/notices.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "net/curl.h"
#include "online/update_check.h"
#include "platform/app.h"
#include "platform/platform.h"
#include "util/files.h"
#include "util/text.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

std::string system_text(int code) { return std::strerror(code); }

Result<void> download(const Release& release, const fs::path& setup) {
  // The runner writes the file, so its size stays bounded even when the
  // answer does not say how long it is (curl's own bound needs that).
  int file = ::open(setup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return make_error("не удалось скачать установщик");
  // With --fail an HTTP error status gives a non-zero exit code, so an error page is not taken for
  // the installer.
  std::vector<std::string> args = {"--silent", "--show-error", "--fail"};
  for (std::string& o : redirect_options(release.url)) args.push_back(std::move(o));
  args.insert(args.end(), {"--max-time", "300", "--user-agent", fmt::format("Skryer/{}", SKRYER_VERSION),
                           "--max-filesize", std::to_string(kDownloadMaxBytes), "--output", "-", release.url});
  auto run = run_curl(args, /*log=*/true, std::nullopt, platform::OutputLimit{kDownloadMaxBytes, file});
  // The result of close counts too, since a file system may report a late write error only here.
  bool closed = ::close(file) == 0;
  if (!run || run->exit_code != 0 || run->too_large || !closed) {
    std::error_code ignored;
    fs::remove(setup, ignored);
    return make_error("не удалось скачать установщик");
  }
  return {};
}

Result<void> verify(const Release& release, const fs::path& setup) {
  auto digest = sha256_of_file(setup);
  if (!digest) return make_error(digest.error());
  // Letter case is ignored because the computed digest is in lower case while the release may
  // spell its own in upper case.
  if (!iequals_ascii(*digest, release.sha256)) {
    std::error_code ignored;
    fs::remove(setup, ignored);
    return make_error("установщик повреждён (не сошлась контрольная сумма)");
  }
  return {};
}

// Every step up to the script's start; the setup file stays behind.
Result<void> install_steps(const Release& release, const fs::path& folder) {
  if (auto r = prepare_update_folder(folder); !r) return r;
  const fs::path setup = folder / setup_file_name(release.version);
  if (auto r = download(release, setup); !r) return r;
  if (auto r = verify(release, setup); !r) return r;
  auto exe = platform::current().folders().own_path();
  if (!exe) return make_error(exe.error());
  const fs::path script = script_path(setup);
  if (auto r = write_private_file(script, update_script_text(::getpid(), setup, *exe)); !r) return r;
  if (::chmod(script.c_str(), 0700) != 0) return make_error(system_text(errno));
  // The script has to outlive this program, so it runs in a session of its own.
  auto started = platform::current().processes().start_detached("/bin/sh", {script.string()}, /*new_session=*/true);
  if (!started) return make_error(fmt::format("не удалось запустить установщик: {}", started.error()));
  return {};
}

}  // namespace

fs::path update_folder(const fs::path& temp) { return temp / "skryer-update"; }

Result<void> prepare_update_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return make_error(system_text(ec.value()));
  }
  // mkdir tests and creates in one step; only an existing entry goes on to the checks below.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return make_error(system_text(errno));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the directory test even when it
  // leads to a good folder.
  if (::lstat(folder.c_str(), &st) != 0) return make_error(system_text(errno));
  // The mask 077 covers the group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves
  // 0 and passes.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return make_error(system_text(EACCES));
  return {};
}

// Slashes are dropped, so "1.2/../3" becomes "1.2..3" and the result stays a single file name.
std::string setup_file_name(std::string_view version) {
  std::string kept;
  for (char c : version) {
    const bool keep = c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (keep) kept += c;
  }
  return fmt::format("skryer-{}-setup.run", kept);
}

fs::path script_path(const fs::path& setup) {
  fs::path script = setup;
  // Only the last extension is replaced, so the dots of the version stay: "skryer-1.2-setup.run"
  // gives "skryer-1.2-setup.sh".
  script.replace_extension(".sh");
  return script;
}

// Inside single quotes a shell treats only the quote itself as special, so it is the one character
// rewritten: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

// The script waits at most 300 rounds of 0.2 seconds, about a minute, and then goes on even if the
// process is still there. The version is the one of the running program, thus the one being
// updated from.
std::string update_script_text(long pid, const fs::path& setup, const fs::path& exe) {
  const std::string version = SKRYER_VERSION;
  const std::string program = shell_quoted(exe.string());
  std::string text = "#!/bin/sh\n";
  // The old program may take longer than a moment to end; a restart before
  // it has would hand itself over to the ending instance and quit.
  text += fmt::format("i=0; while kill -0 {} 2>/dev/null && [ \"$i\" -lt 300 ]; do sleep 0.2; i=$((i+1)); done\n", pid);
  // Only an installer that succeeded makes the next start report an update.
  text += fmt::format("if /bin/sh {} --silent --update {}; then from='--updated-from {}'; else from=; fi\n",
                      shell_quoted(setup.string()), program, version);
  // $from stays unquoted so that the shell splits it into the flag and its value, or passes no
  // argument when it is empty. The program is started after a failed installer too, and in the
  // background, so the script can go on to remove itself.
  text += fmt::format("{} $from </dev/null >/dev/null 2>&1 &\n", program);
  text += "rm -f -- \"$0\"\n";
  return text;
}

Result<std::string> sha256_of_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(system_text(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return make_error("SHA-256 недоступен");
  }
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read broken off by a signal has delivered nothing and is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken before close, which may change errno.
      std::string text = system_text(errno);
      ::close(fd);
      return make_error(text);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  std::string hex;
  // Two digits per byte keep a leading zero: 10 gives "0a". Without it the text could fall short
  // of 64 digits.
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

void start_update_install(platform::App& app) {
  Release release;
  {
    auto update = app_state(app).update.lock();
    if (!update->latest || update->installing) return;
    // Copied under the lock, because a check that is already running may still replace `latest`
    // while the installation goes on.
    release = *update->latest;
    update->installing = true;
    update->error.clear();
  }
  notify::push_settings_page_state(app);
  platform::App* handle = &app;
  const bool started = update_jobs(app).start([handle, release = std::move(release)](std::stop_token) mutable {
    set_thread_name("update-install");
    run_thread_body("update install", [&] { install_update(*handle, std::move(release)); });
  });
  // Only a program that is ending refuses new threads.
  if (!started) app_state(app).update.lock()->installing = false;
}

void install_update(platform::App& app, Release release) {
  const fs::path folder = update_folder(platform::current().folders().temp());
  log_info(fmt::format("update: installing {}", release.version));
  auto done = install_steps(release, folder);
  // `installing` stays set here, so no further check or installation starts while the program is
  // ending. The script waits for the process to go, so quitting is what lets the installer run.
  if (done) {
    log_info("update: installer started, the app exits");
    app.quit(0);
    return;
  }
  log_error(fmt::format("update not installed: {}", to_english(done.error())));
  {
    auto update = app_state(app).update.lock();
    update->installing = false;
    update->error = done.error();
  }
  notify::push_settings_page_state(app);
}

}  // namespace skryer
