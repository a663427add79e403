// Pairing, the sign-in check and sign-out against answers of the fake curl:
// what is logged, saved, copied to the server record and pushed.
#include <gtest/gtest.h>

#include <set>

#include "online/account.h"
#include "unit/log_tail.h"
#include "unit/online_test_fixture.h"

namespace skryer {
namespace {

// Written without a trailing slash, so the tests can append a path such as "/api/me" and get the
// exact address curl is expected to receive.
const std::string kBase = "http://service.test";

class AccountTest : public test::OnlineTest {
 protected:
  // The setting does end in a slash. The expected request addresses have a single one before
  // "api", so the sign-in check has to trim the base, while the stored setting is expected to stay
  // as written.
  AccountTest() {
    state->settings.with([](Settings& s) { s.online.server = kBase + "/"; });
  }
  // Waits for the credential store to finish its queued writes before reading the fake keyring,
  // since a read before that could still see the old secret. A missing entry and an empty one both
  // come back as "", so a test for "" does not tell them apart.
  std::string stored_token() {
    EXPECT_TRUE(state->credentials->wait_idle(std::chrono::seconds(60)));
    auto secrets = fake.platform.credentials_fake.secrets();
    auto it = secrets.find(std::string(kTokenCredential));
    return it == secrets.end() ? "" : it->second;
  }
  // Tells only that the settings file exists. A test that asks more than once has to remove the
  // file in between.
  bool file_written() { return std::filesystem::exists(state->settings_path); }
};

TEST(PairingCode, keeps_ascii_letters_and_digits_in_upper_case) {
  EXPECT_EQ(clean_pairing_code("ab-12 cd"), "AB12CD");
  EXPECT_EQ(clean_pairing_code("a-b-c"), "ABC");
  EXPECT_EQ(clean_pairing_code(" x1\ty2\n"), "X1Y2");
  // The Cyrillic letter is two bytes in UTF-8 and 0xff is no valid UTF-8 at all. These bytes are
  // dropped one and all, which leaves "9z" and then "9Z".
  EXPECT_EQ(clean_pairing_code("Ж9z\xff"), "9Z");
  // The cleaning sets no upper limit on the length.
  EXPECT_EQ(clean_pairing_code(std::string(300, 'q')), std::string(300, 'Q'));
}

TEST_F(AccountTest, pairing_stores_the_token_in_the_keyring_and_the_check_that_follows_sets_admin) {
  // Made before the first action, because its start offset decides which lines count. Lines that
  // earlier tests wrote to the shared log stay out.
  test::LogTail log;
  answer("/api/pair", 200, R"({"token":"t-1","name":"N","admin":true})");
  answer("/api/me", 200, R"({"name":"N","admin":true})");
  // The pairing request runs on the calling thread, so its run can be examined at once. The
  // sign-in check that follows runs on a job thread and needs the wait further down.
  pair_with_code(*app, kBase, "ab-12 cd");
  auto pair = requests("/api/pair");
  ASSERT_EQ(pair.size(), 1u);
  // A POST by its body alone: curl would keep a "--request" on every redirect.
  const std::vector<std::string> tail = {"--header", "Content-Type: application/json", "--data", R"({"code":"AB12CD"})",
                                         kBase + "/api/pair"};
  // Compared from the back, so the options that come before these five arguments may change
  // without breaking the test.
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), pair[0].args.rbegin()));
  EXPECT_FALSE(pair[0].input) << "pairing sends no bearer";
  EXPECT_EQ(log.count("INFO  site sign-in with code: ok"), 1u);
  EXPECT_EQ(stored_token(), "t-1");
  // The token belongs in the keyring. The settings file keeps an empty one, while the server
  // record in memory holds the real value.
  EXPECT_NE(test::read_text(state->settings_path).find(R"("token": "")"), std::string::npos);
  EXPECT_EQ(server->online.copy().token, "t-1");

  // Without this wait the test could look for the "/api/me" run before the check has made it.
  wait_for_job_threads();
  auto me = requests("/api/me");
  ASSERT_EQ(me.size(), 1u);
  ASSERT_TRUE(me[0].input);
  // The bearer goes to curl through the run's input, as one line in curl's config syntax with the
  // value in double quotes.
  EXPECT_EQ(*me[0].input, "header = \"Authorization: Bearer t-1\"\n");
  OnlineCfg now = account();
  EXPECT_EQ(now.token, "t-1");
  EXPECT_EQ(now.name, "N");
  EXPECT_TRUE(now.admin);
  EXPECT_EQ(server->online.copy().admin, true);
  EXPECT_EQ(log.count("INFO  site sign-in: valid, admin"), 1u);
  // Pairing was given the base without the slash, yet the setting keeps its slash: pairing does
  // not rewrite the server address.
  EXPECT_EQ(now.server, kBase + "/");
}

TEST_F(AccountTest, a_keyring_that_waits_for_its_password_holds_neither_pairing_nor_its_check_nor_sign_out) {
  answer("/api/pair", 200, R"({"token":"t-2","name":"N"})");
  answer("/api/me", 200, R"({"name":"N2","admin":false})");
  platform::FakeCredentialStore& keyring = fake.platform.credentials_fake;
  keyring.hold(true);
  // A local object, so it is destroyed before the fixture, whose destructor waits for job threads.
  // The keyring is therefore released even if the test ends early. On the normal path this is a
  // second release after the one in the body.
  struct Answer {
    platform::FakeCredentialStore& keyring;
    ~Answer() { keyring.hold(false); }  // the person answers, whatever the test found
  } later{keyring};
  pair_with_code(*app, kBase, "ABCD12");
  // The server record already has the token while the keyring write is still held, so pairing does
  // not wait for the store.
  EXPECT_EQ(server->online.copy().token, "t-2");
  wait_for_job_threads();  // the sign-in check that follows
  EXPECT_EQ(account().name, "N2");
  sign_out_site(*app);
  EXPECT_EQ(account().token, "");
  // A timeout of zero asks for the state without waiting for it to change.
  EXPECT_FALSE(state->credentials->wait_idle(std::chrono::milliseconds(0)));  // the first write still asks
  keyring.hold(false);
  // Two requests were made during the hold: store "t-2", then sign-out's removal. If the older one
  // were applied last, the token would reappear here.
  EXPECT_EQ(stored_token(), "");  // the newest request wins once the keyring answers
}

TEST_F(AccountTest, a_failed_pairing_reports_its_text_and_leaves_the_account) {
  // The error is the text left for the user in online_error, and english is the text of the same
  // failure in the log.
  struct Case {
    std::string code;
    int status;
    std::string body;
    std::string error;
    std::string english;
  };
  // "a-b-c" cleans to "ABC", which is refused before a request is made. Status 201 passes as
  // success, since that row fails on its numeric token and not on the status. In the row with
  // "\\n" the JSON decodes to a real line break, which would split the one-line header the sign-in
  // check hands to curl, so the token counts as missing. Status 0 makes the fixture answer with
  // curl's exit code 7.
  const std::vector<Case> cases = {
      {"a-b-c", 200, R"({"token":"x"})", "введите код с сайта", "no code entered"},
      {"ABCD", 200, R"({"token":""})", "в ответе нет токена", "no token in the response"},
      {"ABCD", 200, R"({"name":"N"})", "в ответе нет токена", "no token in the response"},
      {"ABCD", 201, R"({"token":7})", "в ответе нет токена", "no token in the response"},
      {"ABCD", 200, R"(["t"])", "в ответе нет токена", "no token in the response"},
      {"ABCD", 200, "{\"token\":\"a\\nheader = x\"}", "в ответе нет токена", "no token in the response"},
      {"ABCD", 200, "<html>", "непонятный ответ сервера", "unexpected server response"},
      {"ABCD", 404, "", "код не найден или устарел", "code not found or expired"},
      {"ABCD", 500, "", "сервер ответил 500", "server returned 500"},
      {"ABCD", 302, "", "сервер ответил 302", "server returned 302"},
      {"ABCD", 0, "",
       "нет связи с сайтом: сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на "
       "обслуживании",
       "no connection to the site: the site does not respond: internet, firewall or ISP blocks it, or the site is "
       "down"},
  };
  // All three fields differ from an empty account, so an overwrite of any of them shows. The link
  // changes memory only and writes no settings file, which the check after the loop relies on.
  link("old", "Old", true);
  std::set<std::string> warned;  // a warning repeated within a minute is folded into a count
  for (const auto& c : cases) {
    test::LogTail log;
    answer("/api/pair", c.status, c.body);
    // The fake keeps the runs of earlier cases, so each case is measured against the count before
    // it.
    size_t before = requests("/api/pair").size();
    pair_with_code(*app, kBase, c.code);
    EXPECT_EQ(state->online_error.copy(), c.error) << c.body;
    // The insert succeeds only the first time a text appears. Five cases share "no token in the
    // response", and the log line is counted for the first of them alone.
    if (warned.insert(c.english).second) {
      EXPECT_EQ(log.count("WARN  site sign-in with code: " + c.english + "\n"), 1u) << log.text();
    }
    EXPECT_EQ(requests("/api/pair").size(), before + (c.code == "a-b-c" ? 0 : 1));
    OnlineCfg now = account();
    EXPECT_EQ(now.token, "old");
    EXPECT_EQ(now.name, "Old");
    EXPECT_TRUE(now.admin);
  }
  EXPECT_FALSE(file_written());
  EXPECT_EQ(overlay_pushes(), 0u);
  // A check started by mistake would run on a job thread, so its absence can be judged only after
  // those threads have ended.
  wait_for_job_threads();
  EXPECT_TRUE(requests("/api/me").empty());
}

TEST_F(AccountTest, the_sign_in_check_applies_each_answer) {
  struct Case {
    int status;
    std::string body;
    // Ends with a line break, so "valid" does not also match "valid, admin", nor "account banned"
    // a line that goes on with a reason.
    std::string line;  // the log line it writes
    // The server field is left empty in the table and is not compared.
    OnlineCfg after;   // token, name, admin
    std::string online_error;
  };
  // Only 401 and 403 clear the account. A 404, a body that is not JSON and fields of the wrong
  // type all count as valid and keep the name, while 502 and a lost connection warn and change
  // nothing.
  const std::vector<Case> cases = {
      {200, R"({"name":"N","admin":false})", "INFO  site sign-in: valid\n", {"", "tok", "N", false}, ""},
      {404, "", "INFO  site sign-in: valid\n", {"", "tok", "N", false}, ""},
      {200, "{}", "INFO  site sign-in: valid\n", {"", "tok", "N", false}, ""},
      {200, R"({"name":"M","admin":true})", "INFO  site sign-in: valid, admin\n", {"", "tok", "M", true}, ""},
      {200, R"({"name":5,"admin":"yes"})", "INFO  site sign-in: valid\n", {"", "tok", "N", false}, ""},
      {200, "not json", "INFO  site sign-in: valid\n", {"", "tok", "N", false}, ""},
      {502, "", "WARN  site sign-in: could not check (server returned 502)\n", {"", "tok", "N", false}, ""},
      {0,
       "",
       "WARN  site sign-in: could not check (no connection to the site: the site does not respond: internet, "
       "firewall or ISP blocks it, or the site is down)\n",
       {"", "tok", "N", false},
       ""},
      {401,
       "",
       "WARN  site sign-in: sign-in revoked, a new code is needed\n",
       {"", "", "", false},
       "вход сброшен: получите новый код на сайте"},
      {403,
       R"({"banned":"spam"})",
       "WARN  site sign-in: account banned: spam\n",
       {"", "", "", false},
       "аккаунт заблокирован: spam"},
      {403, "", "WARN  site sign-in: account banned\n", {"", "", "", false}, "аккаунт заблокирован"},
      {403, R"({"banned":""})", "WARN  site sign-in: account banned\n", {"", "", "", false}, "аккаунт заблокирован"},
  };
  std::set<std::string> logged;  // a warning repeated within a minute is folded into a count
  for (const auto& c : cases) {
    // Each case starts from the same account, with no error text and no settings file, so what is
    // found afterwards comes from this case alone.
    link("tok", "N", false);
    state->online_error.set("");
    std::filesystem::remove(state->settings_path);
    size_t pushes = overlay_pushes();
    test::LogTail log;
    answer("/api/me", c.status, c.body);
    check_site_sign_in(*app, account());
    // INFO lines are counted in every case, warnings only at their first appearance. The two 403
    // rows without a reason write the same warning, so the second is not counted.
    if (c.line.rfind("INFO", 0) == 0 || logged.insert(c.line).second) {
      EXPECT_EQ(log.count(c.line), 1u) << c.status << " " << c.body << "\n" << log.text();
    }
    OnlineCfg now = account();
    EXPECT_EQ(now.token, c.after.token) << c.body;
    EXPECT_EQ(now.name, c.after.name) << c.body;
    EXPECT_EQ(now.admin, c.after.admin) << c.body;
    EXPECT_EQ(state->online_error.copy(), c.online_error);
    // Several changed fields still mean one save and one push: the row with "M" changes both name
    // and admin, and 401 clears both token and name.
    bool changed = now.token != "tok" || now.name != "N" || now.admin;
    EXPECT_EQ(file_written(), changed) << c.status << " " << c.body;
    EXPECT_EQ(overlay_pushes(), pushes + (changed ? 1 : 0));
    EXPECT_EQ(server->online.copy().token, now.token);
    wait_for_job_threads();
  }
  auto me = requests("/api/me");
  ASSERT_FALSE(me.empty());
  // curl reads --max-time in seconds, so a check gives up after 15.
  const std::vector<std::string> tail = {"--max-time", "15", kBase + "/api/me"};
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), me[0].args.rbegin()));
}

TEST_F(AccountTest, a_changed_name_that_equals_the_admin_flag_it_had_saves_once) {
  link("tok", "N", true);
  // The answer has neither field: the name stays and admin falls to false. That single difference
  // is enough for one save and one push.
  answer("/api/me", 200, "{}");
  check_site_sign_in(*app, account());
  EXPECT_EQ(account().name, "N");
  EXPECT_FALSE(account().admin);
  EXPECT_TRUE(file_written());
  EXPECT_EQ(overlay_pushes(), 1u);
}

TEST_F(AccountTest, a_check_that_ends_after_another_account_was_linked_leaves_that_account_alone) {
  // 401 and 403 would normally clear the account, and 200 would rename it to Alice with admin.
  // None of this may reach an account whose token is no longer the one that was checked.
  for (int status : {401, 403, 200}) {
    link("A", "Alice", false);
    // A copy of account A, which the check keeps using after the settings have moved on to B.
    OnlineCfg checked = account();
    // While the request runs the user pairs account B.
    fake.platform.processes_fake.set_respond([&](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
      // Runs in the middle of the check, after the request was made and before its answer is
      // applied. This responder replaces the fixture's own, so it has to build the output itself:
      // body, line break, status.
      link("B", "Bob", false);
      return platform::ProcessOutput{0, std::string(R"({"name":"Alice","admin":true})") + "\n" + std::to_string(status),
                                     ""};
    });
    check_site_sign_in(*app, checked);
    OnlineCfg now = account();
    EXPECT_EQ(now.token, "B") << status;
    EXPECT_EQ(now.name, "Bob") << status;
    EXPECT_FALSE(now.admin) << status;
    EXPECT_EQ(state->online_error.copy(), "") << status;
  }
}

TEST_F(AccountTest, sign_out_clears_the_account_and_its_credential_without_a_request) {
  link("tok", "N", true);
  // Put into the keyring directly, so that the empty result below proves a removal and not merely
  // that nothing was ever stored.
  fake.platform.credentials_fake.set_secret(std::string(kTokenCredential), "tok");
  sign_out_site(*app);
  OnlineCfg now = account();
  EXPECT_EQ(now.token, "");
  EXPECT_EQ(now.name, "");
  EXPECT_FALSE(now.admin);
  EXPECT_EQ(now.server, kBase + "/");
  EXPECT_EQ(stored_token(), "");
  EXPECT_EQ(server->online.copy().token, "");
  EXPECT_TRUE(file_written());
  EXPECT_EQ(overlay_pushes(), 1u);
  // Signing out is purely local: no curl run tells the site about it.
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
}

TEST_F(AccountTest, the_check_starts_only_with_a_linked_account) {
  start_online_check(*app);
  wait_for_job_threads();
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
  link("tok", "N");
  answer("/api/me", 200, R"({"name":"N"})");
  start_online_check(*app);
  wait_for_job_threads();
  EXPECT_EQ(requests("/api/me").size(), 1u);
  // Without a token the thread body itself refuses.
  test::LogTail log;
  // The settings still hold "tok" here. The refusal shows that the check goes by the account
  // passed to it and not by the one currently linked.
  check_site_sign_in(*app, OnlineCfg{});
  EXPECT_EQ(log.count("WARN  site sign-in: could not check (not signed in)"), 1u);
}

TEST_F(AccountTest, a_pairing_thread_that_cannot_start_reports_the_systems_text) {
  test::LogTail log;
  // The fixture's destructor switches this off again, so later tests can start job threads.
  fail_job_threads_for_tests(true);
  start_pairing(*app, kBase, "ABCD");
  // Read without a wait, because a thread that cannot start leaves the calling thread to report
  // the failure.
  EXPECT_EQ(state->online_error.copy(), "Resource temporarily unavailable");
  EXPECT_EQ(log.count("WARN  site sign-in with code: Resource temporarily unavailable"), 1u);
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
}

}  // namespace
}  // namespace skryer
