/*
 * Measures what the game connection lacks and runs the job that sets it up.
 * start_connect_dota_once claims the connect-job flag and hands connect_to_dota to a detached
 * thread, which installs, asks about Steam if need be, shows the result and ends with
 * check_dota_connection. That check compares the fresh gaps with those in AppState, logs a
 * difference, stores them and only then notifies the pages. The flag is claimed before the thread
 * exists and cleared by a guard inside the job.
 */
#include "steam/game_connection.h"

#include <fmt/format.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "app/app_state.h"
#include "app/notices.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "steam/connect_job.h"
#include "steam/connection_gaps.h"
#include "steam/gsi_install.h"
#include "steam/steam_processes.h"

namespace skryer {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageStyle;

// The first check always writes its line.
std::atomic<bool> g_first_check_done{false};

struct BoxText {
  std::string_view ru, en, zh;
};

constexpr BoxText kGameRuns{
    "Сначала выйдите из Dota 2: параметр запуска Steam применит только при следующем запуске игры.",
    "Quit Dota 2 first: Steam applies the launch option only the next time the game starts.",
    "请先退出 Dota 2：Steam 只会在下次启动游戏时应用启动选项。"};

// The text names the No button and so belongs with MessageButtons::yes_no.
constexpr BoxText kCloseSteam{
    "Чтобы Dota 2 отправляла данные оверлею, в параметры запуска Dota нужно добавить -gamestateintegration. Steam "
    "даёт менять их, только когда закрыт.\n\nЗакрыть Steam, добавить параметр и снова открыть Steam?\n\nНе хотите "
    "закрывать Steam сейчас — нажмите «Нет». Добавить параметр можно позже: снова кнопкой «Подключить» или вручную "
    "(Steam → Библиотека → Dota 2 → Свойства → Параметры запуска).",
    "For Dota 2 to send data to the overlay, -gamestateintegration must be added to the Dota launch options. Steam "
    "only allows changing them while it is closed.\n\nClose Steam, add the option and open Steam again?\n\nDon't want "
    "to close Steam now? Click “No”. You can add the option later with the “Connect” button or manually (Steam → "
    "Library → Dota 2 → Properties → Launch Options).",
    "要让 Dota 2 向浮层发送数据，需要在 Dota 启动选项中添加 -gamestateintegration。Steam "
    "只允许在关闭时修改启动选项。\n\n要关闭 Steam、添加选项并重新打开 Steam 吗？\n\n现在不想关闭 Steam，请点击“否”。"
    "之后可以通过“连接”按钮或手动添加（Steam → 库 → Dota 2 → 属性 → 启动选项）。"};

constexpr BoxText kDone{"Готово: Dota 2 подключена к оверлею для всех аккаунтов Steam на этом ПК.",
                        "Done: Dota 2 is connected to the overlay for all Steam accounts on this PC.",
                        "完成：本机所有 Steam 账户的 Dota 2 都已连接到浮层。"};

constexpr BoxText kNotFound{"Dota 2 не найдена в библиотеках Steam.", "Dota 2 was not found in your Steam libraries.",
                            "在 Steam 库中未找到 Dota 2。"};

constexpr BoxText kSteamOpen{
    "Параметр запуска не добавлен: Steam не закрыт.\n\nДобавьте вручную: Steam → Библиотека → Dota 2 → Свойства → "
    "Параметры запуска:\n-gamestateintegration",
    "The launch option was not added: Steam is still open.\n\nAdd it manually: Steam → Library → Dota 2 → Properties "
    "→ Launch Options:\n-gamestateintegration",
    "未添加启动选项：Steam 仍在运行。\n\n请手动添加：Steam → 库 → Dota 2 → 属性 → 启动选项：\n-gamestateintegration"};

constexpr BoxText kAccountNotChanged{
    "Параметр запуска не добавлен: файл аккаунта Steam (localconfig.vdf) повреждён или не записывается.\n\nДобавьте "
    "вручную: Steam → Библиотека → Dota 2 → Свойства → Параметры запуска:\n-gamestateintegration",
    "The launch option was not added: a Steam account file (localconfig.vdf) is damaged or cannot be written.\n\nAdd "
    "it manually: Steam → Library → Dota 2 → Properties → Launch Options:\n-gamestateintegration",
    "未添加启动选项：Steam 账户文件（localconfig.vdf）已损坏或无法写入。\n\n请手动添加：Steam → 库 → Dota 2 → 属性 → "
    "启动选项：\n-gamestateintegration"};

constexpr BoxText kNotWritten{"Не удалось записать файл настроек в папку Dota 2. Закройте Dota 2 и попробуйте снова.",
                              "Could not write the config file to the Dota 2 folder. Close Dota 2 and try again.",
                              "无法将配置文件写入 Dota 2 文件夹。请关闭 Dota 2 后重试。"};

MessageAnswer show_box(platform::App& app, const BoxText& text, MessageButtons buttons, MessageIcon icon) {
  return notify::show_message_box(app, text_for_language(app, text.ru, text.en, text.zh), MessageStyle{buttons, icon});
}

void show_outcome(platform::App& app, int code) {
  switch (code) {
    case kGsiDone:
      show_box(app, kDone, MessageButtons::ok, MessageIcon::info);
      break;
    case kGsiNoSteamOrGame:
      show_box(app, kNotFound, MessageButtons::ok, MessageIcon::warning);
      break;
    case kGsiSteamStayedOpen:
      show_box(app, kSteamOpen, MessageButtons::ok, MessageIcon::info);
      break;
    case kGsiAccountNotChanged:
      show_box(app, kAccountNotChanged, MessageButtons::ok, MessageIcon::warning);
      break;
    // kGsiNoConfigWritten lands here, and so would a new code without a case of its own.
    default:
      show_box(app, kNotWritten, MessageButtons::ok, MessageIcon::warning);
      break;
  }
}

void log_result(int code) { log_info(fmt::format("'Connect to Dota': result code {}", code)); }

// Clears the connect-job flag however the job ends.
struct ConnectJobRelease {
  ~ConnectJobRelease() { set_connect_job_running(false); }
};

}  // namespace

void check_dota_connection(platform::App& app) {
  ConnectionGaps gaps = count_connection_gaps();
  AppState& state = app_state(app);
  {
    auto stored = state.connection_gaps.lock();
    // Exchanged on its own line, so the flag is set whatever the comparisons below give.
    bool first = !g_first_check_done.exchange(true);
    // Accounts are compared by number only: one intact account taking another's place logs
    // nothing, while damaged files are compared by path.
    if (first || stored->accounts.size() != gaps.accounts.size() || stored->cfg_missing != gaps.cfg_missing ||
        stored->damaged != gaps.damaged) {
      // Named, so that the user knows which file Steam has to rewrite.
      for (const std::string& file : gaps.damaged)
        log_warn(fmt::format("Steam account file damaged, counted as not connected: {}", file));
      // Damaged files need no test here: count_connection_gaps lists their accounts in
      // gaps.accounts as well.
      if (gaps.accounts.empty() && gaps.cfg_missing == 0) {
        log_info("Dota connected: launch option and cfg are in place");
      } else {
        log_warn(fmt::format(
            "Dota not fully connected: {} Steam account(s) without the launch option, {} Dota folder(s) without "
            "the cfg",
            gaps.accounts.size(), gaps.cfg_missing));
      }
    }
  }
  // Must follow the logging, which needs both the old stored value and the contents of gaps that
  // are moved away here.
  state.connection_gaps.set(std::move(gaps));
  notify::push_missing(app);
  // An open settings window offers Connect only while something is missing.
  notify::push_settings_page_state(app);
}

void start_connect_dota_once(platform::App& app) {
  // Tests and sets in one step: of two quick commands the second gets false and starts nothing.
  if (!claim_connect_job()) return;
  try {
    // The job clears the flag itself, also when it fails; a second clear
    // here could end the flag of a job started meanwhile.
    std::thread([&app] {
      // The thread is detached and holds app by reference, so app must outlive the job.
      set_thread_name("connect-dota");
      run_thread_body("connect to Dota", [&] { connect_to_dota(app); });
    }).detach();
  } catch (...) {
    // std::thread throws when no thread can be started; a claim left standing would make each
    // later call return at once.
    set_connect_job_running(false);  // no thread: no job
  }
}

void connect_to_dota(platform::App& app) {
  // As the first local it is destroyed last, so the flag stays set through the boxes and the final
  // check, and is cleared when an exception unwinds the job.
  ConnectJobRelease release;
  if (process_running(kGameProcess)) {
    show_box(app, kGameRuns, MessageButtons::ok, MessageIcon::warning);
  } else {
    // The first try leaves a running Steam alone. No question is needed when Steam is closed or no
    // account file has to change.
    int code = install_gsi(false);
    bool declined = false;
    if (code == kGsiSteamStayedOpen) {
      if (show_box(app, kCloseSteam, MessageButtons::yes_no, MessageIcon::question) == MessageAnswer::yes) {
        // Repeats the whole install; configuration files that are already current are not
        // rewritten. If the game was started while the box was open, Steam is left running and the
        // code is kGsiSteamStayedOpen again.
        code = install_gsi(true);
      } else {
        log_result(kGsiSteamStayedOpen);
        show_outcome(app, kGsiSteamStayedOpen);
        // Without this the block below would log and show the same result twice, as code is still
        // kGsiSteamStayedOpen.
        declined = true;
      }
    }
    if (!declined) {
      log_result(code);
      show_outcome(app, code);
    }
  }
  // Runs after a refusal too, since configuration files may have been written although the launch
  // option was not added.
  check_dota_connection(app);
}

void forget_first_connection_check() { g_first_check_done.store(false); }

}  // namespace skryer
