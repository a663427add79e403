/*
 * Checks the choice of interface language and the translation of Russian messages into English.
 * The first part sets the system language on a fake platform and then asks for the effective one;
 * the second compares plain strings in and out. Translation depends on the start of the message:
 * once a known prefix matches, phrases further on are replaced too, and without one the text comes
 * back unchanged.
 */
#include "app/language.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace skryer {
namespace {

TEST(EffectiveLanguage, KeepsOneOfTheThreeAndOtherwiseFollowsTheSystem) {
  struct Case {
    const char* setting;
    const char* system;
    const char* expected;
  };
  // A setting must match exactly: "RU" and "ru " are not recognised, so the system language
  // decides. uk, be and kk lead to Russian, and any other unlisted or empty system language to
  // English.
  const Case cases[] = {
      {"ru", "en", "ru"}, {"en", "ru", "en"},  {"zh", "en", "zh"},  // a valid setting wins
      {"", "ru", "ru"},   {"", "uk", "ru"},    {"", "be", "ru"},   {"", "kk", "ru"},
      {"", "zh", "zh"},   {"", "de", "en"},    {"", "", "en"},     {"RU", "de", "en"},  // case counts
      {"de", "zh", "zh"}, {"ru ", "en", "en"},
  };
  for (const Case& c : cases) {
    // Each row gets its own fake platform, and the system language must be set on it before the
    // call.
    platform::ScopedFakePlatform fake;
    fake.platform.host_fake.language = c.system;
    EXPECT_EQ(effective_language(c.setting), c.expected) << "setting '" << c.setting << "', system " << c.system;
  }
}

TEST(ToEnglish, ReplacesTheFirstMatchingPrefixAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A tail with no known phrase is kept as it is, which is why one result stays half Russian.
  const Case cases[] = {
      {"сервер ответил 500", "server returned 500"},
      {"нет связи с сервером: похоже, нет интернета: адрес сайта не находится",
       "no connection to the server: looks like no internet: the site address does not resolve"},
      // Differs from the row before only after "нет связи с с".
      {"нет связи с сайтом", "no connection to the site"},
      {"журнал пуст, совсем ничего", "log is empty, совсем ничего"},
      {"не привязано", "not signed in"},
      {"слишком много отчётов за сутки — попробуйте завтра", "too many reports today"},
      {"установщик повреждён (не сошлась контрольная сумма)", "installer corrupted (checksum mismatch)"},
      {"не удалось запустить установщик: Permission denied", "could not start the installer: Permission denied"},
      {"нет такого файла", "no such file"},
      {"аккаунт заблокирован", "account banned"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_english(c.in), c.out) << c.in;
}

TEST(ToEnglish, AppliesEveryReplacementOnlyAfterAPrefixMatched) {
  const std::string tls =
      "не получилось защищённое соединение: проверьте дату и время на компьютере или антивирус, который проверяет "
      "HTTPS";
  const std::string down =
      "сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на обслуживании";
  const std::string proxy = " · прокси 127.0.0.1:8080 не отвечает — VPN или программа-прокси выключены?";

  EXPECT_EQ(to_english("нет связи с сайтом: " + tls + proxy),
            "no connection to the site: secure connection failed: check the PC clock or an antivirus that scans HTTPS"
            " · proxy 127.0.0.1:8080 does not respond (VPN or proxy app off?)");
  // The same phrase comes twice, so replacing only its first occurrence would fail here.
  EXPECT_EQ(to_english("нет ответа от сайта: " + down + "; " + down),
            "no response from the site: the site does not respond: internet, firewall or ISP blocks it, or the site "
            "is down; the site does not respond: internet, firewall or ISP blocks it, or the site is down");

  // No prefix: nothing is replaced, Russian included.
  const std::string plain = "ошибка: " + tls + proxy;
  EXPECT_EQ(to_english(plain), plain);
  EXPECT_EQ(to_english(""), "");
  // Only the beginning of a known prefix, which is not enough to match.
  EXPECT_EQ(to_english("сервер"), "сервер");
}

}  // namespace
}  // namespace skryer
