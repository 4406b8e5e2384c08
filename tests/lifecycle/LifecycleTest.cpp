#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "TempDirectory.h"
#include "lib/SettingNames.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxRegFile.h"

// The real brindvel binary, run as a new user would, from start to stop, and in its install and
// uninstall runs.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;

// Below the ephemeral range (32768-60999), so no outgoing connection of this machine holds it.
constexpr int kOtherRequestPort = 31248;  // 0x7A10
// An upper limit only: a wait ends as soon as its line or the exit is seen, so a generous value
// costs time only when something fails.
constexpr milliseconds kStartWait{10000};
const std::string kParamsKey = std::string("HKEY_LOCAL_MACHINE\\") + kSettingsKey;

// A file that cannot be opened reads as an empty text. Copying the stream to its end also suits
// /proc, whose files report a size of 0.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Reads lines such as "CommitLimit: 8000000 kB": the name with its colon, then the number, then
// the rest of the line is skipped. The number comes back in the file's own unit, so callers
// multiply kB by 1024. The result is -1 when the field is not there, and also when an earlier line
// has no number in second place, as that ends the loop.
double ProcNumber(const char* path, const std::string& field) {
  std::istringstream text(ReadText(path));
  std::string name;
  double number = -1;
  while (text >> name >> number) {
    if (name == field) return number;
    text.ignore(1 << 20, '\n');
  }
  return -1;
}

// Asked before std::stod and std::stoi, which throw on a reply that starts with words. An empty
// reply does not count as a number.
bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// LANG is fixed because the start event shows a language code and the tests compare that line
// whole. The install tests add a variable of their own to the returned map.
std::map<std::string, std::string> Environment(const std::string& registryPath) {
  return {{"BRINDVEL_REGISTRY", registryPath}, {"LANG", "C"}};
}

TEST(Lifecycle, ANewUserStartsQueriesAndStopsTheAgent) {
  if (const auto busy = BusyPort({kMuninPort, kDefaultRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
  TempDirectory directory;
  AgentProcess agent({}, Environment(directory / "registry.reg"));

  ASSERT_TRUE(agent.WaitForLine("has started", kStartWait));
  const auto startedAt = std::chrono::steady_clock::now();
  // Munin is served from the first step; the request port waits for the first tick.
  EXPECT_TRUE(Accepts(kMuninPort));
  EXPECT_FALSE(Accepts(kDefaultRequestPort));

  ASSERT_TRUE(agent.WaitForLine("is now responding", kStartWait));
  EXPECT_GE(std::chrono::steady_clock::now() - startedAt, milliseconds(500));
  const auto& lines = agent.ErrorLines();
  ASSERT_GE(lines.size(), 2u);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "<6>Brindvel 1.0.0.0 has started. Language code : 0x0409. DebugLevel: 0");
  EXPECT_EQ(lines[4], "<6>Brindvel is now responding to queries.");
  const auto respondingAt = std::chrono::steady_clock::now();
  // The first tick read the commit values just before; others on this machine change them.
  const double committedAtTick = ProcNumber("/proc/meminfo", "Committed_AS:") * 1024;

  EXPECT_EQ(Ask(kDefaultRequestPort, "Plim&1"), "1.0.0.0");
  const auto uptime = Ask(kDefaultRequestPort, "Plim&3");
  ASSERT_TRUE(uptime && AllDigits(*uptime)) << uptime.value_or("(none)");
  EXPECT_NEAR(std::stod(*uptime), std::stod(ReadText("/proc/uptime")), 10);
  const auto commit = Ask(kDefaultRequestPort, "Plim&7");
  ASSERT_TRUE(commit);
  const std::size_t separator = commit->find('&');
  ASSERT_NE(separator, std::string::npos) << *commit;
  const double limit = ProcNumber("/proc/meminfo", "CommitLimit:") * 1024;
  const double committed = ProcNumber("/proc/meminfo", "Committed_AS:") * 1024;
  EXPECT_NEAR(std::stod(commit->substr(0, separator)), limit, 64.0 * 1024 * 1024);
  const double answered = std::stod(commit->substr(separator + 1));
  const double slack = 0.25 * std::max(committed, committedAtTick) + 256.0 * 1024 * 1024;
  EXPECT_GE(answered, std::min(committed, committedAtTick) - slack);
  EXPECT_LE(answered, std::max(committed, committedAtTick) + slack);

  // The second tick, five seconds after the first, gives the first CPU sample.
  std::this_thread::sleep_until(respondingAt + milliseconds(5700));
  const auto load = Ask(kDefaultRequestPort, "Plim&2&1");
  ASSERT_TRUE(load && AllDigits(*load)) << load.value_or("(none)");
  EXPECT_LE(std::stoi(*load), 100);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.WaitForExit(milliseconds(10000)), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "<6>Brindvel has stopped");
  // A start on no settings warns that it runs open to anyone, and writes no other warning and no
  // error.
  const std::vector<std::string> warnings = {
      "<4>Brindvel Warning: the settings file " + directory / "registry.reg" +
          " does not exist: the agent runs on its defaults",
      "<4>Brindvel Warning: password: the shipped default \"Plim\", which every checker knows",
      "<4>Brindvel Warning: AllowedHosts: not set, every peer may connect"};
  std::vector<std::string> others;
  for (const std::string& line : lines) {
    if (std::find(warnings.begin(), warnings.end(), line) != warnings.end()) continue;
    others.push_back(line);
    EXPECT_TRUE(line.starts_with("<6>") || line.starts_with("<7>")) << line;
    EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
  }
  EXPECT_EQ(lines.size(), others.size() + warnings.size());
}

TEST(Lifecycle, SettingsComeFromTheRegistryFileAndSigintStops) {
  if (const auto busy = BusyPort({kMuninPort, kOtherRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
  TempDirectory directory;
  std::ofstream(directory / "registry.reg")
      << "Windows Registry Editor Version 5.00\r\n\r\n[" << kParamsKey << "]\r\n"
      << "\"Port\"=dword:00007a10\r\n\"PASSWORD\"=\"Secret\"\r\n\"DebugLevel\"=dword:00000003\r\n";
  AgentProcess agent({}, Environment(directory / "registry.reg"));
  const auto started = agent.WaitForLine("has started", kStartWait);
  ASSERT_TRUE(started);
  EXPECT_EQ(agent.ErrorLines()[*started],
            "<6>Brindvel 1.0.0.0 has started. Language code : 0x0409. DebugLevel: 3");
  ASSERT_TRUE(agent.WaitForLine("is now responding", kStartWait));
  EXPECT_EQ(Ask(kOtherRequestPort, "Secret&1"), "1.0.0.0");
  EXPECT_NE(Ask(kOtherRequestPort, "Plim&1"), "1.0.0.0");
  // SIGHUP reads the file again: the agent goes on, with the new password, and says so though the
  // new LogLevel writes no other information event.
  std::ofstream(directory / "registry.reg")
      << "Windows Registry Editor Version 5.00\r\n\r\n[" << kParamsKey << "]\r\n"
      << "\"Port\"=dword:00007a10\r\n\"PASSWORD\"=\"Other\"\r\n\"DebugLevel\"=dword:00000003\r\n"
      << "\"LogLevel\"=\"error\"\r\n";
  agent.Signal(SIGHUP);
  ASSERT_TRUE(agent.WaitForLine("<6>Brindvel settings reloaded. DebugLevel: 3", kStartWait));
  EXPECT_EQ(Ask(kOtherRequestPort, "Other&1"), "1.0.0.0");
  agent.Signal(SIGINT);
  EXPECT_EQ(agent.WaitForExit(milliseconds(10000)), 0);
  // Above debug level 1 the failed CPU read of the first tick is a warning too.
  EXPECT_TRUE(agent.WaitForLine("<4>Brindvel Warning: PDH.dll fails during a call for Collect CPU",
                                milliseconds(0)));
  // LogLevel error from the reload on: the stop's information event is not written.
  EXPECT_EQ(agent.ErrorLines().back(), "<6>Brindvel settings reloaded. DebugLevel: 3");
}

TEST(Lifecycle, SettingsThatCannotBeUsedFailTheStart) {
  if (const auto busy = BusyPort({kMuninPort, kDefaultRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
  TempDirectory directory;
  // 1248 would be a usable port, and dword 0x4e0 in the next file is the same number: what the
  // agent refuses here is the type.
  const std::string textPort = directory / "text-port.reg";
  std::ofstream(textPort) << "Windows Registry Editor Version 5.00\n\n[" << kParamsKey << "]\n"
                          << "\"port\"=\"1248\"\n\"password\"=\"Plim\"\n";
  // A typo in the password line must not leave an empty password that anyone could match.
  const std::string typo = directory / "typo.reg";
  std::ofstream(typo) << "Windows Registry Editor Version 5.00\n\n[" << kParamsKey << "]\n"
                      << "\"port\"=dword:000004e0\n\"password\"=\"Plim\n";
  // Nor may a file that cannot be read leave the shipped password and port.
  const std::string unreadable = directory / "unreadable.reg";
  // A directory in the file's place fails to read for every user, while missing permissions would
  // not stop root.
  std::filesystem::create_directory(unreadable);
  const struct {
    std::string file;
    std::string event;
  } cases[] = {
      {textPort,
       "<3>Brindvel Error: Service 1.0.0.0 start failed: port: expected a number (REG_DWORD), "
       "found a text (REG_SZ)"},
      {typo,
       "<3>Brindvel Error: Service 1.0.0.0 start failed: Cannot read line 5 of the settings "
       "file " +
           typo +
           ": expected data such as \"text\", dword:000004e0 (at most 8 hexadecimal "
           "digits), hex:01,02 or hex(2):41,00,00,00"},
      {unreadable,
       "<3>Brindvel Error: Service 1.0.0.0 start failed: Cannot read the settings "
       "file " +
           unreadable + ": Is a directory"},
  };
  for (const auto& c : cases) {
    AgentProcess agent({}, Environment(c.file));
    const auto exitCode = agent.WaitForExit(kStartWait);
    ASSERT_TRUE(exitCode) << c.file;
    EXPECT_NE(*exitCode, 0) << c.file;
    const auto& lines = agent.ErrorLines();
    // Searched among all lines, as the event need not be the last one.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.event), lines.end()) << c.file;
    EXPECT_FALSE(agent.WaitForLine("is now responding", milliseconds(0))) << c.file;
    EXPECT_FALSE(Accepts(kDefaultRequestPort)) << c.file;
  }
}

TEST(Lifecycle, AMuninPortInUseIsReportedByTheHost) {
  if (const auto busy = BusyPort({kMuninPort, kDefaultRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
  UniqueFd blocker(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Connections of the tests before may still linger on the port; a listener may not.
  const int reuse = 1;
  setsockopt(blocker.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kMuninPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(blocker.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    BRINDVEL_PORT_IN_USE(kMuninPort);
  }
  // On Linux two sockets that both set SO_REUSEADDR can bind the same port as long as neither
  // listens, so it is the listen that really takes the port.
  ASSERT_EQ(listen(blocker.Get(), 1), 0);
  TempDirectory directory;
  AgentProcess agent({}, Environment(directory / "registry.reg"));
  const auto exitCode = agent.WaitForExit(kStartWait);
  // The port is held until the agent has ended; released sooner, the agent might still open it and
  // start.
  blocker.Close();
  ASSERT_TRUE(exitCode);
  EXPECT_NE(*exitCode, 0);
  // The start ended as the port was opened, after the settings were read: the host's own event
  // is the last, and no start or settings event came before it.
  ASSERT_FALSE(agent.ErrorLines().empty());
  // rfind from position 0 tests for a prefix only, so the reason that follows is left open.
  EXPECT_EQ(agent.ErrorLines().back().rfind("<3>Brindvel: Service failed on start: ", 0), 0u)
      << agent.ErrorLines().back();
  for (const std::string& line : agent.ErrorLines()) {
    EXPECT_EQ(line.find("has started"), std::string::npos) << line;
    EXPECT_EQ(line.find("start failed"), std::string::npos) << line;
  }
}

TEST(Lifecycle, InstallWritesTheUnitAndSettingsAndUninstallRemovesThem) {
  TempDirectory directory;
  const std::string registryPath = directory / "etc/brindvel/registry.reg";
  const std::string unitPath = directory / "brindvel.service";
  auto environment = Environment(registryPath);
  environment["BRINDVEL_SYSTEMD_DIR"] = directory.Path();

  {
    AgentProcess install({"/INSTALL", "/SILENT"}, environment);
    EXPECT_EQ(install.WaitForExit(kStartWait), 0);
    EXPECT_EQ(install.Output(), "");
    EXPECT_EQ(install.ErrorLines(), std::vector<std::string>{"<6>Brindvel installed"});
  }
  const std::string unit = ReadText(unitPath);
  EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nExecStart=\"" + std::string(BRINDVEL_EXECUTABLE) + "\"\n"),
            std::string::npos)
      << unit;
  // The plug-in directory beside the settings, created and named in them, as the package has it.
  const std::string plugins = directory / "etc/brindvel/munin";
  EXPECT_NE(unit.find("\nWorkingDirectory=" + plugins + "\n"), std::string::npos) << unit;
  EXPECT_TRUE(std::filesystem::is_directory(plugins));
  EXPECT_NE(unit.find("\nDocumentation=man:brindvel(8)\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nEnvironment=\"BRINDVEL_REGISTRY=" + registryPath + "\"\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);

  const RegFile settings = ParseRegFile(ReadText(registryPath));
  ASSERT_EQ(settings.keys.size(), 1u);
  EXPECT_EQ(settings.keys[0].path, kParamsKey);
  ASSERT_EQ(settings.keys[0].values.size(), 4u);
  EXPECT_EQ(settings.keys[0].values[0].name, "port");
  EXPECT_EQ(settings.keys[0].values[0].value.type, reg::kDword);
  EXPECT_EQ(settings.keys[0].values[0].value.data, std::string("\xe0\x04\0\0", 4));
  EXPECT_EQ(settings.keys[0].values[1].name, "password");
  EXPECT_EQ(settings.keys[0].values[1].value.type, reg::kSz);
  EXPECT_EQ(settings.keys[0].values[1].value.data, "Plim");
  // A new install admits only the local host.
  EXPECT_EQ(settings.keys[0].values[2].name, "AllowedHosts");
  EXPECT_EQ(settings.keys[0].values[2].value.data, "127.0.0.1 ::1");
  EXPECT_EQ(settings.keys[0].values[3].name, "Path");
  EXPECT_EQ(settings.keys[0].values[3].value.data, plugins);

  {
    AgentProcess uninstall({"-uninstall"}, environment);
    EXPECT_EQ(uninstall.WaitForExit(kStartWait), 0);
    EXPECT_EQ(uninstall.Output(), "Service uninstalled successfully\n");
    EXPECT_EQ(uninstall.ErrorLines(), std::vector<std::string>{"<6>Brindvel has been uninstalled"});
  }
  EXPECT_FALSE(std::filesystem::exists(unitPath));
  EXPECT_TRUE(ParseRegFile(ReadText(registryPath)).keys.empty());

  // With no unit to remove the uninstall fails, and its hook does not run.
  AgentProcess again({"-UNINSTALL"}, environment);
  const auto exitCode = again.WaitForExit(kStartWait);
  ASSERT_TRUE(exitCode);
  EXPECT_NE(*exitCode, 0);
  ASSERT_EQ(again.ErrorLines().size(), 1u);
  EXPECT_EQ(again.ErrorLines()[0], "Cannot remove " + unitPath + ": No such file or directory");
}

// Switches that print and end, without starting the agent: what each prints and its exit code.
TEST(Lifecycle, HelpVersionCheckAndUnknownSwitchesEndAtOnce) {
  TempDirectory directory;
  const std::string good = directory / "good.reg";
  // A misspelled value name earns a warning that suggests the near one, and the exit code stays 0.
  std::ofstream(good) << "Windows Registry Editor Version 5.00\n\n[" << kParamsKey << "]\n"
                      << "\"port\"=dword:000004e0\n\"AllowedHost\"=\"10.0.0.1\"\n";
  const std::string bad = directory / "bad.reg";
  std::ofstream(bad) << "Windows Registry Editor Version 5.00\n\n[" << kParamsKey << "]\n"
                     << "\"port\"=\"1248\"\n\"Workers\" dword:1\n";
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;  // its first line
  } cases[] = {
      {{"--help"}, 0, "Usage: brindvel [SWITCH]"},
      {{"-h"}, 0, "Usage: brindvel [SWITCH]"},
      {{"--version"}, 0, "brindvel 1.0.0.0"},
      {{"-V"}, 0, "brindvel 1.0.0.0"},
      {{"--check-config", good},
       0,
       "warning: AllowedHost: unknown value, not used (the nearest known name "
       "is \"AllowedHosts\")"},
      {{"--check-config", bad},
       1,
       "error: Cannot read line 5 of the settings file " + bad +
           ": expected = after the value name"},
      {{"--check-config", directory / "none.reg"},
       1,
       "error: " + directory / "none.reg" + " does not exist"},
      {{"--frobnicate"}, 2, ""},
  };
  // The exit codes tell the outcomes apart: 0 for success, warnings included, 1 for settings that
  // cannot be used, 2 for an unknown switch.
  for (const auto& c : cases) {
    AgentProcess agent(c.arguments, Environment(directory / "registry.reg"));
    EXPECT_EQ(agent.WaitForExit(kStartWait), c.exitCode) << c.arguments[0];
    // When nothing was printed, find gives npos and substr takes the whole empty output, which
    // matches the "" of the last case.
    EXPECT_EQ(agent.Output().substr(0, agent.Output().find('\n')), c.output) << c.arguments[0];
  }
  // The usage goes to standard error after an unknown switch.
  AgentProcess unknown({"/installx"}, Environment(directory / "registry.reg"));
  // A switch has to match as a whole: "/installx" must not pass for "/install" and begin an
  // installation.
  EXPECT_EQ(unknown.WaitForExit(kStartWait), 2);
  ASSERT_FALSE(unknown.ErrorLines().empty());
  EXPECT_EQ(unknown.ErrorLines()[0], "brindvel: unknown argument \"/installx\"");
}

TEST(Lifecycle, AnInstallThatCannotWriteItsUnitWritesNoSettings) {
  TempDirectory directory;
  const std::string registryPath = directory / "registry.reg";
  auto environment = Environment(registryPath);
  // This directory does not exist, so the unit file cannot be written there.
  environment["BRINDVEL_SYSTEMD_DIR"] = directory / "missing";
  AgentProcess install({"/install"}, environment);
  const auto exitCode = install.WaitForExit(kStartWait);
  ASSERT_TRUE(exitCode);
  EXPECT_NE(*exitCode, 0);
  EXPECT_EQ(install.Output(), "");
  // A failed install must leave no settings file that a later start would pick up.
  EXPECT_FALSE(std::filesystem::exists(registryPath));
}

}  // namespace
}  // namespace brindvel::testing
