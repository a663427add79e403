// The program's own local server for the browser tests: built-in pages and
// data, the built-in display rules, a log folder of the test's choosing.
// Prints the port it bound on 127.0.0.1, then serves until it is killed.
//
//   skryer_test_server --logs DIR [--rules FILE | --no-rules] [--dev DIR]
//                      [--friends FILE] [--heroicons DIR] [--top-strip FILE]
//                      [--account JSON] [--data DIR] [--until-stdin-closes] [--app DIR]
//
// --rules makes FILE's JSON (unvalidated, so tests can hand the page a bad
// document) the active rules; --no-rules leaves no document at all; --dev
// serves pages and data from DIR first (the source web/ folder, say);
// --friends stands in for the online party service: FILE's JSON is taken as
// the fetched friends list every 500 ms (a missing or unreadable file: none);
// --heroicons serves hero portraits from DIR; --top-strip puts the game in
// front and makes FILE (a top-strip BMP, read anew for every request) the
// screen that "/screen/top" captures;
// --account signs in to the online service: JSON {"token", "admin", "server"}
// (a stand-in's address), so the rules can be fetched and published;
// --data DIR is the data folder where editor saves land (a scratch folder
// unless given);
// --until-stdin-closes ends the server with its parent, however that ends;
// --app DIR adds the program's application state (see app_mode.h).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_mode.h"
#include "http/server.h"
#include "journal/journal.h"
#include "json/json.h"
#include "platform/fake/fake_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/screen_capture.h"
#include "util/embedded.h"
#include "util/files.h"

namespace {

using namespace skryer;

uint64_t rev_of(const Json& doc) {
  const Json* rev = json::member(doc, "rev");
  return rev && rev->is_number_unsigned() ? rev->get<uint64_t>() : 0;
}

// A screen whose top is the strip in a BMP file: its width and rows, as tall
// as a screen whose strip has that many rows. The file read for the size is
// the one copied from (each request runs on a thread of its own).
class StripFileScreen final : public platform::ScreenCapture {
 public:
  explicit StripFileScreen(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<platform::Rect> primary_screen() override {
    bytes() = read_file(file_).value_or("");
    const std::string& f = bytes();
    if (f.size() < 54 || f.compare(0, 2, "BM") != 0) return std::nullopt;
    int32_t width = i32(f, 18), height = i32(f, 22);
    if (width < 1 || height > -16 || i32(f, 10) != 54) return std::nullopt;
    return platform::Rect{0, 0, width, std::llround(-height / 0.06)};
  }

  bool copy_area(const platform::Rect& area, uint8_t* out) override {
    const std::string& f = bytes();
    size_t size = static_cast<size_t>(area.width * area.height * 4);
    if (f.size() != 54 + size) return false;
    std::memcpy(out, f.data() + 54, size);
    return true;
  }

 private:
  static int32_t i32(const std::string& f, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[at + i]);
    return static_cast<int32_t>(v);
  }
  static std::string& bytes() {
    thread_local std::string read;
    return read;
  }
  std::filesystem::path file_;
};

int fail(const std::string& text) {
  std::fprintf(stderr, "skryer_test_server: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path logs;
  std::optional<std::filesystem::path> rules_file;
  std::optional<std::filesystem::path> dev_dir;
  std::optional<std::filesystem::path> friends_file;
  std::optional<std::filesystem::path> heroicons_dir;
  std::optional<std::filesystem::path> top_strip;
  std::optional<Json> account;
  std::optional<std::filesystem::path> data_dir;
  bool no_rules = false;
  bool until_stdin_closes = false;
  std::optional<std::filesystem::path> app_dir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--logs" && i + 1 < argc) {
      logs = argv[++i];
    } else if (arg == "--rules" && i + 1 < argc) {
      rules_file = argv[++i];
      no_rules = false;
    } else if (arg == "--dev" && i + 1 < argc) {
      dev_dir = argv[++i];
    } else if (arg == "--friends" && i + 1 < argc) {
      friends_file = argv[++i];
    } else if (arg == "--app" && i + 1 < argc) {
      app_dir = argv[++i];
    } else if (arg == "--heroicons" && i + 1 < argc) {
      heroicons_dir = argv[++i];
    } else if (arg == "--top-strip" && i + 1 < argc) {
      top_strip = argv[++i];
    } else if (arg == "--account" && i + 1 < argc) {
      account = json::parse(argv[++i]);
      if (!account || !account->is_object()) return fail("--account wants a JSON object");
    } else if (arg == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--until-stdin-closes") {
      until_stdin_closes = true;
    } else if (arg == "--no-rules") {
      no_rules = true;
      rules_file.reset();
    } else {
      return fail("unknown argument " + arg);
    }
  }
  if (logs.empty()) return fail("--logs DIR is required");
  // The rules exchange runs the system's curl through the real platform.
  static platform::LinuxPlatform linux_platform;
  platform::install(&linux_platform);
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  journal_init(logs);

  ActiveRules rules;
  if (rules_file) {
    auto text = read_file(*rules_file);
    if (!text) return fail("cannot read " + rules_file->string());
    auto doc = json::parse(*text);
    rules.doc = doc ? std::move(*doc) : Json(nullptr);
    rules.source = "dev";
  } else if (!no_rules) {
    if (auto built_in = embedded_file("data/display-rules.json")) {
      if (auto doc = json::parse(*built_in)) rules.doc = std::move(*doc);
    }
    rules.source = "embedded";
  }
  rules.rev = rev_of(rules.doc);

  // Icons and portraits come from empty folders: only the built-in images exist.
  auto scratch = std::filesystem::temp_directory_path() / ("skryer-browser-" + std::to_string(::getpid()));
  http::ServerFolders folders;
  folders.icons_dir = scratch / "icons";
  folders.heroicons_dir = heroicons_dir ? *heroicons_dir : scratch / "heroicons";
  folders.records_dir = app_dir ? *app_dir / "matches" : scratch / "records";
  folders.data_dir = data_dir ? *data_dir : scratch;
  folders.dev_dir = dev_dir;

  platform::FakeDesktop desktop;
  StripFileScreen screen(top_strip.value_or(""));
  if (top_strip) {
    desktop.set_foreground(1, "/opt/games/dota2");
    platform::install_desktop(&desktop);
    platform::install_screen_capture(&screen);
  }

  auto server = std::make_shared<http::Server>(std::move(folders), std::move(rules));
  if (account) {
    auto text = [&](const char* key) {
      const Json* v = json::member(*account, key);
      return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    const Json* admin = json::member(*account, "admin");
    OnlineCfg online;
    online.token = text("token");
    online.server = text("server");
    online.admin = admin && admin->is_boolean() && admin->get<bool>();
    server->online.set(std::move(online));
  }
  auto listener = http::open_listener("127.0.0.1", 0);
  if (!listener) return fail("listen: " + listener.error());
  http::start_server_threads(*listener, server);

  if (friends_file) {
    std::thread([server, path = *friends_file] {
      for (;;) {
        std::optional<Json> list;
        if (auto text = read_file(path)) list = json::parse(*text);
        server->party.with([&](PartyShare& p) {
          p.friends = list ? *list : Json(nullptr);
          p.fetched_at = list ? http::now_ms() : 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    }).detach();
  }

  // The app mode reads its own standard input and ends when it closes.
  if (until_stdin_closes && !app_dir) {
    std::thread([] {
      char byte;
      while (::read(0, &byte, 1) > 0) {
      }
      std::_Exit(0);
    }).detach();
  }

  std::printf("%u\n", static_cast<unsigned>(http::listener_port(*listener)));
  std::fflush(stdout);
  if (app_dir) test_server::run_app_mode(server, *app_dir);
  for (;;) ::pause();
}
