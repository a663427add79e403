/*
 * Builds the one message a failed start ends with and picks its language. The language comes
 * straight from the settings file, so no application state has to exist yet. The reason is looked
 * up in a table of known failures by its beginning, and whatever follows that beginning is carried
 * over untranslated.
 */
#include "main/startup_failure.h"

#include <array>

#include "app/language.h"
#include "app/settings.h"
#include "main/setup.h"
#include "platform/platform.h"
#include "util/files.h"

namespace skryer {
namespace {

struct Texts {
  std::string_view ru, en, zh;
  // Any value but "en" and "zh" gives the Russian text, so an unknown language still yields a
  // message.
  std::string_view in(std::string_view lang) const { return lang == "en" ? en : lang == "zh" ? zh : ru; }
};

constexpr Texts kCouldNotStart{"не удалось запустить оверлей: ", "could not start the overlay: ", "无法启动浮层："};

// What the building of the application and the setup step can fail with.
// Each row is matched as the beginning of the reason, in any of its languages.
constexpr std::array<Texts, 12> kReasons{{
    {"нет дисплея X11: переменная DISPLAY не задана", "no X11 display: the DISPLAY variable is not set",
     "没有 X11 显示：未设置 DISPLAY 变量"},
    {"не удалось открыть дисплей X11", "could not open the X11 display", "无法打开 X11 显示"},
    {"приложение уже создано", "the application has been made already", "应用程序已经创建"},
    {"не удалось создать окно", "could not create the window", "无法创建窗口"},
    {"окно ещё не создано системой", "the system has not made the window yet", "系统尚未创建窗口"},
    {"нет окна", "no window", "没有窗口"},
    {"значок в трее уже есть", "the tray icon is there already", "托盘图标已经存在"},
    {"не удалось создать меню трея", "could not create the tray menu", "无法创建托盘菜单"},
    {"не удалось создать пункт меню", "could not create the menu item", "无法创建菜单项"},
    {"не удалось создать значок в трее", "could not create the tray icon", "无法创建托盘图标"},
    {"меню трея собрано не полностью", "the tray menu is incomplete", "托盘菜单不完整"},
    {"нет домашней папки", "no home folder", "没有主文件夹"},
}};

std::string reason_in(std::string_view reason, std::string_view lang) {
  for (const Texts& row : kReasons) {
    for (std::string_view known : {row.ru, row.en, row.zh}) {
      // The first match wins, so a text that begins another row's text would have to stand after
      // it. In "en", "нет окна: x" becomes "no window: x".
      if (reason.starts_with(known)) return std::string(row.in(lang)) + std::string(reason.substr(known.size()));
    }
  }
  return std::string(reason);
}

}  // namespace

std::string startup_failure_text(std::string_view reason, std::string_view lang) {
  return std::string(kCouldNotStart.in(lang)) + reason_in(reason, lang);
}

std::string startup_language() {
  std::string lang;
  if (auto roaming = platform::current().folders().roaming()) {
    if (auto text = read_file(*roaming / kAppId / "settings.json", kSettingsFileMaxBytes)) {
      if (auto settings = parse_settings(*text)) lang = settings->lang;
    }
  }
  // A missing folder, an unreadable file and a failed parse all arrive here with lang empty.
  return effective_language(lang);
}

}  // namespace skryer
