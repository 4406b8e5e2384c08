/*
 * Compares what the Linux system classes report with what the test can learn or cause by itself.
 * Host name, executable and limits are read directly from the system; descriptors and a thread are
 * added between two usage readings; events are caught by putting a pipe in place of standard
 * error. The service test accepts either kind of machine and checks different answers with and
 * without systemd.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/linux/LinuxEventSource.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxOwnProcess.h"
#include "platform/linux/LinuxProcessList.h"
#include "platform/linux/LinuxServiceManager.h"
#include "platform/linux/LinuxSystemInfo.h"

namespace brindvel {
namespace {

TEST(LinuxSystemInfo, ShortHostNameAndCompiledVersion) {
  LinuxSystemInfo system;
  char host[256] = {};
  // One byte is held back and the buffer is zeroed, so the name is terminated even if it fills the
  // space.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string hostName = host;
  // Keeps what precedes the first dot, 15 characters at most: "alpha.lan" gives "alpha". Without a
  // dot, find returns a huge value and the 15 wins.
  EXPECT_EQ(system.ComputerName(),
            hostName.substr(0, std::min<std::size_t>(hostName.find('.'), 15)));
  const FileVersion version = system.ExecutableFileVersion();
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 0);
  EXPECT_EQ(version.release, 0);
  EXPECT_EQ(version.build, 0);
  EXPECT_FALSE(system.IsWindowsNT4());
  EXPECT_FALSE(system.DecimalSeparator().empty());
}

TEST(LinuxProcessList, ListsThisProcessByItsExecutableFileName) {
  LinuxProcessList processes;
  std::vector<std::string> names;
  ASSERT_TRUE(processes.RunningExecutableNames(names));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(std::find(names.begin(), names.end(), self), names.end());
  for (const std::string& name : names) EXPECT_EQ(name.find('/'), std::string::npos) << name;
}

TEST(LinuxOwnProcess, FollowsThisProcesssDescriptorsThreadsAndTime) {
  LinuxOwnProcess process;
  const auto before = process.Usage();
  ASSERT_TRUE(before);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The boot time is whole seconds and the start ticks hundredths.
  EXPECT_LE(before->startTimeSeconds, now + 1);
  // Assumes that this test process has been running for less than ten minutes.
  EXPECT_GE(before->startTimeSeconds, now - 600);
  EXPECT_GT(before->residentBytes, 0);
  EXPECT_GE(before->virtualBytes, before->residentBytes);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The soft limit is the one expected, not the hard one.
  EXPECT_EQ(before->maxHandles, static_cast<double>(limit.rlim_cur));

  // Holds the three descriptors open until the test ends, so they are still there for the second
  // reading.
  std::vector<UniqueFd> opened;
  for (int i = 0; i < 3; ++i) opened.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  // The thread sleeps until released, which keeps it alive and countable during the second
  // reading.
  std::thread waiting([&] {
    std::unique_lock held(lock);
    changed.wait(held, [&] { return release; });
  });
  const auto during = process.Usage();
  {
    // Setting the flag under the lock closes the gap between the waiter's check and its sleep,
    // where a notification could be lost.
    const std::lock_guard held(lock);
    release = true;
  }
  changed.notify_all();
  // Joined before the next ASSERT, because returning early with a joinable thread would end the
  // whole program.
  waiting.join();
  ASSERT_TRUE(during);
  EXPECT_EQ(during->openHandles, before->openHandles + 3);
  EXPECT_EQ(during->threads, before->threads + 1);
  EXPECT_EQ(during->startTimeSeconds, before->startTimeSeconds);
  EXPECT_GE(during->cpuSeconds, before->cpuSeconds);
}

TEST(LinuxServiceManager, AnswersAsSystemdIsThereOrNot) {
  LinuxServiceManager services;
  std::vector<std::string> names;
  const bool listed = services.ListServices(scm::kServiceWin32, scm::kServiceStateAll, names);
  // This directory exists only when systemd runs as the init system.
  if (!std::filesystem::exists("/run/systemd/system")) {
    // No systemd: the manager cannot be opened.
    EXPECT_FALSE(listed);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(services.ServiceStates({"cron"}), std::vector<std::int32_t>{-1});
    return;
  }
  ASSERT_TRUE(listed);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(name.find(".service"), std::string::npos) << name;
  // Mixes a listed service with an unknown and an impossible name; the bad ones must not spoil the
  // answer for the first.
  const std::vector<std::int32_t> states =
      services.ServiceStates({names.front(), "brindvel-no-such-service", "not/a unit"});
  ASSERT_EQ(states.size(), 3u);
  EXPECT_GT(states[0], 0);
  EXPECT_EQ(states[1], -1);
  EXPECT_EQ(states[2], -1);
}

TEST(LinuxEventSource, OneLinePerEventWithItsPriorityAndControlBytesEscaped) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);
  // Keeps the real standard error reachable, since the next step replaces its descriptor with the
  // pipe.
  UniqueFd savedError(dup(STDERR_FILENO));
  dup2(writeEnd.Get(), STDERR_FILENO);
  LinuxEventSource events;
  EXPECT_TRUE(events.RegisterApplication("Brindvel"));
  const EventSourceHandle source = events.OpenSource("Brindvel");
  EXPECT_NE(source, 0u);
  // The kind of event picks the syslog priority in front: information 6, warning 4, error 3. An
  // empty text still makes a line.
  events.Report(source, eventtype::kInformation, 0x40020001, "Brindvel has stopped");
  events.Report(source, eventtype::kWarning, 0x80020003, "careful");
  events.Report(source, eventtype::kError, 0xC0020002, "");
  // A zero byte neither cuts the event short nor hides the rest; no byte starts a line of its own.
  events.Report(source, eventtype::kInformation, 0x40020001,
                std::string("cmd: config secret\0\x1b[2J\n<3>forged\x7f\t\\x\xe9", 38));
  events.CloseSource(source);
  // Restored before anything is checked, so failure messages do not end up in the pipe.
  dup2(savedError.Get(), STDERR_FILENO);
  savedError.Close();
  // Reading sees the end only when no write end is left. Restoring standard error dropped one copy
  // and this drops the other; otherwise the loop below would block forever.
  writeEnd.Close();
  std::string written;
  char buffer[256];
  for (ssize_t got; (got = read(readEnd.Get(), buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(got));
  }
  // Control bytes become \x and two hex digits, so the embedded newline cannot start a forged
  // "<3>" line. The plain backslash and the byte 0xe9 pass unchanged.
  EXPECT_EQ(written,
            "<6>Brindvel has stopped\n<4>careful\n<3>\n"
            "<6>cmd: config secret\\x00\\x1b[2J\\x0a<3>forged\\x7f\\x09\\x\xe9\n");
}

}  // namespace
}  // namespace brindvel
