/*
 * Checks the replies to request 5 (service states) and request 6 (running processes) against a
 * scripted service manager and process list. A request reads password, number, an option field and
 * then the names; the reply starts with a result digit, followed by the names worth reporting or
 * one summary sentence. The tests also count how often the fakes are asked, because long requests
 * must not repeat the costly system calls.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "lib/PathNames.h"

namespace brindvel::testing {
namespace {

class ServiceChecks : public ServiceFixture {
 protected:
  // The list has to be filled before requests are asked, and the events of the start are cleared
  // so that a test can claim its requests wrote none. States 7 and 2 are neither running nor
  // stopped and stand for everything reported as Unknown.
  void SetUp() override {
    fake.services.states = {{"Spooler", scm::kStateRunning},
                            {"W32Time", scm::kStateStopped},
                            {"Paused", 7},
                            {"Starting", 2}};
    fake.processes.names = {"notepad.exe", "smss.exe", "\xC4PP.EXE"};
    Start();
    fake.eventSource.Clear();
  }
};

struct Case {
  const char* request;
  const char* reply;
};

TEST_F(ServiceChecks, RequestFiveReportsEachServiceByItsState) {
  // One stopped service makes the digit 2, even beside an unknown one; unknown without stopped
  // gives 1, and all running gives 0. SHOWALL in any letter case also lists the running ones, but
  // a trailing space makes it an ordinary option. ALL as the first name must be upper case: it
  // lists the names known to the manager and ignores the names after it, while "all" is looked up
  // as a service.
  const Case cases[] = {
      {"pw&5&x", "0&"},
      {"pw&5&x&Spooler", "0&All services are running"},
      {"pw&5&x&Spooler&W32Time", "2& W32Time: Stopped "},
      {"pw&5&SHOWALL&Spooler&W32Time", "2& Spooler: Started - W32Time: Stopped "},
      {"pw&5&ShowAll&Spooler", "0& Spooler: Started "},
      {"pw&5&SHOWALL &Spooler", "0&All services are running"},
      {"pw&5&x&W32Time&Paused", "2& W32Time: Stopped - Paused: Unknown "},
      {"pw&5&x&Paused", "1& Paused: Unknown "},
      {"pw&5&x&Starting&Missing", "1& Starting: Unknown - Missing: Unknown "},
      {"pw&5&x&all", "1& all: Unknown "},
      {"pw&5&x&", "1& : Unknown "},
      {"pw&5&x&spooler", "0&All services are running"},
      {"pw&5&SHOWALL&ALL&W32Time", "1&Paused,Spooler,Starting,W32Time,"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.request), c.reply) << c.request;
  EXPECT_TRUE(fake.eventSource.Texts().empty());
}

TEST_F(ServiceChecks, RequestFiveAsksTheManagerOnceForEachDistinctName) {
  // Five names go out as one query of four: the exact repeat of W32Time is dropped but still
  // answered twice, while Spooler and spooler count as distinct.
  const std::size_t before = fake.services.Asked().size();
  EXPECT_EQ(Ask("pw&5&x&W32Time&Spooler&W32Time&spooler&Missing"),
            "2& W32Time: Stopped - W32Time: Stopped - Missing: Unknown ");
  const auto asked = fake.services.Asked();
  ASSERT_EQ(asked.size() - before, 1u);
  // Names are sent as given; the manager decides about their case.
  EXPECT_EQ(asked.back(), (std::vector<std::string>{"W32Time", "Spooler", "spooler", "Missing"}));
}

TEST_F(ServiceChecks, ManagerThatCannotBeOpenedLeavesEveryNameUnknown) {
  fake.services.managerOpens = false;
  EXPECT_EQ(Ask("pw&5&x&ALL"), "1&");
  EXPECT_EQ(Ask("pw&5&x&Spooler&W32Time"), "1& Spooler: Unknown - W32Time: Unknown ");
}

TEST_F(ServiceChecks, RequestSixMatchesTheExecutableFileNameIgnoringLetterCase) {
  // There is no unknown state here, so a name that is not found gives 2, even an empty one.
  // Without a names field the digit is -1. Names are echoed in the spelling of the request.
  const Case cases[] = {
      {"pw&6&x", "-1&No process to check"},
      {"pw&6&x&NOTEPAD.EXE", "0&All processes are running"},
      {"pw&6&showall&notepad.exe&Notepad.exe&smss.exe",
       "0& notepad.exe: Running - Notepad.exe: Running - smss.exe: Running "},
      {"pw&6&x&notepad", "2& notepad: not running "},
      {"pw&6&x&smss.exe&vim.exe", "2& vim.exe: not running "},
      {"pw&6&x&", "2& : not running "},
      // Only a to z fold: the ANSI letters above 127 keep their case.
      {"pw&6&x&\xC4pp.exe", "0&All processes are running"},
      {"pw&6&x&\xE4pp.exe", "2& \xE4pp.exe: not running "},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.request), c.reply) << c.request;
  // A name with a directory part is not a file name.
  EXPECT_EQ(Ask(std::string("pw&6&x&Windows") + kPathSeparator + "notepad.exe"),
            std::string("2& Windows") + kPathSeparator + "notepad.exe: not running ");
}

TEST_F(ServiceChecks, RequestSixTakesOneProcessListHoweverManyNames) {
  std::string request = "pw&6&x";
  std::string reply = "2&";
  for (int i = 0; i < 1000; ++i) {
    request += "&notepad.exe&NOTEPAD.EXE&gone" + std::to_string(i % 7) + ".exe";
    reply += " gone" + std::to_string(i % 7) + ".exe: not running -";
  }
  // Every entry was built with a separator behind it; dropping the last '-' leaves the trailing
  // space that ends a real reply.
  reply.pop_back();
  const int before = fake.processes.listsTaken;
  EXPECT_EQ(Ask(request), reply);
  EXPECT_EQ(fake.processes.listsTaken - before, 1);
}

TEST_F(ServiceChecks, ProcessListThatCannotBeTakenMeansNothingRuns) {
  fake.processes.listTaken = false;
  EXPECT_EQ(Ask("pw&6&SHOWALL&notepad.exe"), "2& notepad.exe: not running ");
}

}  // namespace
}  // namespace brindvel::testing
