/*
 * Chooses the interface language and translates known Russian messages through two constant
 * tables. A message is recognised by its opening words in kPrefixes; what follows them is carried
 * over, and the phrases of kReplacements are then exchanged wherever they occur in the result. No
 * state is kept between calls.
 */
#include "app/language.h"

#include "platform/platform.h"

namespace skryer {
namespace {

// Both views point at string literals, so the tables own no text.
struct Pair {
  std::string_view ru;
  std::string_view en;
};

// Tried in order; the first prefix that matches wins.
constexpr Pair kPrefixes[] = {
    {"не привязано", "not signed in"},
    {"токен не принят: привяжите заново", "token rejected, sign in again"},
    {"сервер ответил", "server returned"},
    {"сайт ответил", "site returned"},
    {"нет связи с сервером", "no connection to the server"},
    {"нет связи с сайтом", "no connection to the site"},
    {"нет ответа от сайта", "no response from the site"},
    // Refusals of an answer, before the general rows that would match them first.
    {"непонятный ответ сервера: слишком большой", "unexpected server response: too large"},
    {"непонятный ответ сайта: слишком большой", "unexpected site response: too large"},
    {"непонятный ответ сервера", "unexpected server response"},
    {"непонятный ответ сайта", "unexpected site response"},
    {"в ответе нет токена", "no token in the response"},
    {"код не найден или устарел", "code not found or expired"},
    {"введите код с сайта", "no code entered"},
    {"слишком много отчётов за сутки — попробуйте завтра", "too many reports today"},
    {"журнал слишком большой", "log too large"},
    {"журнал пуст", "log is empty"},
    {"сайт не дал ссылку на установщик", "site gave no installer link"},
    {"не удалось скачать установщик", "installer download failed"},
    {"установщик повреждён (не сошлась контрольная сумма)", "installer corrupted (checksum mismatch)"},
    {"не удалось запустить установщик", "could not start the installer"},
    {"вход сброшен: получите новый код на сайте", "sign-in revoked, a new code is needed"},
    {"аккаунт заблокирован", "account banned"},
    {"нет такого файла", "no such file"},
};

// The network explanations and proxy-hint pieces that the curl runner appends.
constexpr Pair kReplacements[] = {
    {"похоже, нет интернета: адрес сайта не находится", "looks like no internet: the site address does not resolve"},
    {"не получилось защищённое соединение: проверьте дату и время на компьютере или антивирус, который проверяет "
     "HTTPS",
     "secure connection failed: check the PC clock or an antivirus that scans HTTPS"},
    {"сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на обслуживании",
     "the site does not respond: internet, firewall or ISP blocks it, or the site is down"},
    {" · прокси ", " · proxy "},
    {" не отвечает — VPN или программа-прокси выключены?", " does not respond (VPN or proxy app off?)"},
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Goes on behind the inserted text, so a replacement that contains the searched phrase is not
    // replaced again. The searched phrase must not be empty: it would match at every position and
    // the loop would not end.
    at += to.size();
  }
}

}  // namespace

std::string effective_language(std::string_view setting) {
  // Compared exactly, so an empty setting or "EN" falls through to the system's language.
  if (setting == "ru" || setting == "en" || setting == "zh") return std::string(setting);
  std::string system = platform::current().host().ui_language();
  // A system set to "uk" gets "ru", while "de" matches neither line and gets "en".
  if (system == "ru" || system == "uk" || system == "be" || system == "kk") return "ru";
  if (system == "zh") return "zh";
  return "en";
}

std::string to_english(std::string_view message) {
  for (const Pair& p : kPrefixes) {
    // substr stops at the end of the text, so a message shorter than the prefix simply fails to
    // match.
    if (message.substr(0, p.ru.size()) != p.ru) continue;
    std::string out(p.en);
    // "сервер ответил 502" becomes "server returned" plus the untouched " 502". Sizes are in
    // bytes, and a whole matched prefix is cut, so no UTF-8 character is split.
    out.append(message.substr(p.ru.size()));
    // Reached only after a known prefix: a message that holds one of these phrases but opens
    // otherwise comes back in Russian.
    for (const Pair& r : kReplacements) replace_all(out, r.ru, r.en);
    return out;
  }
  return std::string(message);
}

}  // namespace skryer
