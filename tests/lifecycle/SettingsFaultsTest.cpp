/*
 * Writes settings files that are good, faulty or unreadable, runs the agent binary on them and
 * compares its exit codes, events and answers with the expected reasons. The helpers build the
 * file bytes and pick the problems out of the check's output; the tests then run the check, a
 * start, or a reload by SIGHUP. Reload tests note how many event lines there are before they
 * signal, so that a wait looks at later lines only. Tests that start an agent share fixed ports,
 * so each agent must have ended before the next one starts.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "TestCertificates.h"
#include "lib/SettingNames.h"

// The real agent on settings that are broken, or go away while it runs: what --check-config says
// of them, what a start does with them and what a reload keeps.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;

// GoodSettings writes this port as the literal dword:00007a10, so the two must change together.
constexpr int kRequestPort = 31248;  // 0x7A10
constexpr milliseconds kWait{10000};
const std::string kParamsKey = std::string("HKEY_LOCAL_MACHINE\\") + kSettingsKey;
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Settings that start: a password of their own, only 127.0.0.1 admitted, then the extra lines.
std::string GoodSettings(const std::string& extra = "") {
  // The extra lines come last and so belong to the same section. A name given twice takes its
  // later value: an extra "password"="Plim" replaces "Secret".
  return kHeader + "[" + kParamsKey + "]\r\n\"port\"=dword:00007a10\r\n" +
         "\"password\"=\"Secret\"\r\n\"AllowedHosts\"=\"127.0.0.1\"\r\n" + extra;
}

// Binary mode and truncation leave exactly these bytes in the file. The stream is a temporary,
// closed at the end of the statement, so a process started or signalled next finds the file
// complete.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What regedit writes by default: UTF-16 with its byte-order mark.
std::string Utf16(const std::string& text) {
  // The mark FF FE means low byte first, so "[" becomes 5B 00. This holds for ASCII text only;
  // other characters would need a real conversion.
  std::string bytes = "\xFF\xFE";
  for (const char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// LANG=C keeps system messages in English, as the expected texts have them, for example "No such
// file or directory".
std::map<std::string, std::string> Environment(const std::string& registryPath) {
  return {{"BRINDVEL_REGISTRY", registryPath}, {"LANG", "C"}};
}

// The problems that --check-config printed, without their "error: " or "warning: ".
std::vector<std::string> CheckProblems(const std::string& output, bool& anyError) {
  std::vector<std::string> problems;
  anyError = false;
  std::size_t start = 0;
  // Takes only lines that end in a newline. A line with neither prefix is passed over, and the
  // order of the problems is kept.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    for (const std::string prefix : {"error: ", "warning: "}) {
      if (!line.starts_with(prefix)) continue;
      problems.push_back(line.substr(prefix.size()));
      anyError = anyError || prefix == "error: ";
    }
  }
  return problems;
}

bool SomeLineHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != line.npos; });
}

// Each row: settings that are broken one way. --check-config and a real start on them agree: the
// same reasons, a failed start where the check says 1, warnings in the start's events where it
// says 0.
TEST(SettingsFaults, TheCheckAndAStartAgreeOnEveryFault) {
  // The default request port is needed too: the rows with an empty file or a misspelled section
  // start on the defaults, not on kRequestPort.
  if (const auto busy = BusyPort({kMuninPort, kDefaultRequestPort, kRequestPort}))
    BRINDVEL_PORT_IN_USE(*busy);
  TempDirectory directory;
  const std::string file = directory / "registry.reg";
  // File names are appended to this directly, so it has to end with a slash.
  const std::string certificates = TestCertificates();
  const std::string defaults = ": the agent runs on its defaults";
  const std::string shipped = "password: the shipped default \"Plim\", which every checker knows";
  const std::string open = "AllowedHosts: not set, every peer may connect";
  // The reasons must equal the check's whole list, in order, but need only be part of a line in
  // the start's events, which put their own text around them.
  const struct {
    const char* name;
    std::string bytes;
    bool fails;
    std::vector<std::string> reasons;
    // Has a default so that the other rows can leave it out; a row that sets it is passed over on
    // a host without IPv6 loopback.
    bool needsIpv6 = false;
  } cases[] = {
      {"TLS required without a certificate",
       GoodSettings("\"MuninTls\"=\"paranoid\"\r\n"),
       true,
       {"MuninTls 'paranoid' needs TlsCertificate"}},
      {"a certificate file that does not exist",
       GoodSettings("\"MuninTls\"=\"enabled\"\r\n\"TlsCertificate\"=\"/nowhere/node.pem\"\r\n"),
       true,
       {"TlsCertificate '/nowhere/node.pem' cannot be used: No such file or directory"}},
      {"a key that does not match the certificate",
       GoodSettings("\"MuninTls\"=\"enabled\"\r\n\"TlsCertificate\"=\"" + certificates +
                    "node.pem\"\r\n\"TlsPrivateKey\"=\"" + certificates + "client.key\"\r\n"),
       true,
       {"TlsPrivateKey '" + certificates +
        "client.key' holds a key that does not match the "
        "certificate"}},
      {"every IPv4 and every IPv6 address, each on its own",
       GoodSettings("\"ListenAddress\"=\"0.0.0.0 ::\"\r\n"),
       false,
       {},
       true},
      {"an address this host does not have",
       GoodSettings("\"ListenAddress\"=\"192.0.2.10\"\r\n"),
       true,
       {"cannot listen on port 4949 of address 192.0.2.10: Cannot assign requested address"}},
      {"a host name where an address belongs",
       GoodSettings("\"ListenAddress\"=\"localhost\"\r\n"),
       true,
       {"ListenAddress entry \"localhost\" is not an address"}},
      {"the Munin port on the request port",
       GoodSettings("\"MuninPort\"=dword:00007a10\r\n"),
       true,
       {"MuninPort: 31248 is the request port (port) too"}},
      {"a misspelled section header",
       kHeader + "[" + kParamsKey.substr(0, kParamsKey.size() - 1) + "]\r\n\"port\"=dword:7a10\r\n",
       false,
       {"the settings file " + file + " has no section [" + kParamsKey + "] (the nearest is [" +
            kParamsKey.substr(0, kParamsKey.size() - 1) + "])" + defaults,
        shipped, open}},
      {"an empty file",
       "",
       false,
       {"the settings file " + file + " is empty" + defaults, shipped, open}},
      {"a regedit export in UTF-16", Utf16(GoodSettings()), false, {}},
      {"the shipped password", GoodSettings("\"password\"=\"Plim\"\r\n"), false, {shipped}},
  };
  for (const auto& c : cases) {
    if (c.needsIpv6 && !HostHasIpv6Loopback()) continue;
    Write(file, c.bytes);
    AgentProcess check({"--check-config"}, Environment(file));
    ASSERT_EQ(check.WaitForExit(kWait), c.fails ? 1 : 0) << c.name << "\n" << check.Output();
    bool checkErrs = false;
    // An empty list of reasons is a test as well: the UTF-16 export must give no problem at all.
    EXPECT_EQ(CheckProblems(check.Output(), checkErrs), c.reasons) << c.name;

    AgentProcess agent({}, Environment(file));
    if (c.fails) {
      const auto exitCode = agent.WaitForExit(kWait);
      ASSERT_TRUE(exitCode) << c.name;
      EXPECT_NE(*exitCode, 0) << c.name;
      EXPECT_FALSE(SomeLineHas(agent.ErrorLines(), "has started")) << c.name;
    } else {
      // Not an ASSERT, so the agent is still stopped and waited for, and its ports are free for
      // the next row.
      EXPECT_TRUE(agent.WaitForLine("is now responding", kWait)) << c.name;
      agent.Signal(SIGTERM);
      EXPECT_EQ(agent.WaitForExit(kWait), 0) << c.name;
    }
    // Every reason the check gave is in the start's events, and the start gave no other.
    for (const std::string& reason : c.reasons)
      EXPECT_TRUE(SomeLineHas(agent.ErrorLines(), reason)) << c.name << ": " << reason;
    for (const std::string& line : agent.ErrorLines()) {
      // The search heeds case, and lines with neither word, such as the start and stop events, are
      // not checked.
      if (line.find("Warning") == line.npos && line.find("Error") == line.npos) continue;
      EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                              [&](const std::string& r) { return line.find(r) != line.npos; }))
          << c.name << ": " << line;
    }
  }
}

// Whatever the file is, the check ends at once and names what it found.
TEST(SettingsFaults, TheCheckEndsAtOnceOnAnyFile) {
  TempDirectory directory;
  const std::string large = directory / "large.reg";
  Write(large, "");
  // Sets the length without writing the data: 100 << 20 is 104857600 bytes, a hundred times the
  // limit of 1048576. The file has to exist first, hence the empty Write.
  std::filesystem::resize_file(large, 100 << 20);
  const std::string junk = directory / "junk.reg";
  std::string bytes;
  // The same bytes on every run, from 0 to 250, beginning 0, 138, 25. At 65536 bytes the file is
  // under the size limit, so it is its content that gets refused.
  for (int i = 0; i < 65536; ++i) bytes += static_cast<char>((i * 7919) % 251);
  Write(junk, bytes);
  const std::string fifo = directory / "fifo.reg";
  // Opening a FIFO to read normally blocks until someone opens it to write, and nobody does here,
  // so a plain open would hang the check.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = directory / "folder.reg";
  std::filesystem::create_directory(folder);
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {large, "Cannot read the settings file " + large + ": it is larger than 1048576 bytes"},
      {junk, "Cannot read line 1 of the settings file " + junk + ": expected "},
      {fifo, "Cannot read the settings file " + fifo +
                 ": it is not a regular file (a FIFO, a device or a socket)"},
      {"/dev/zero",
       "Cannot read the settings file /dev/zero: it is not a regular file (a FIFO, a device or a "
       "socket)"},
      {folder, "Cannot read the settings file " + folder + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    // The environment names a file that is never created, so the reason must come from the file
    // given as the argument.
    AgentProcess check({"--check-config", c.file}, Environment(directory / "registry.reg"));
    EXPECT_EQ(check.WaitForExit(milliseconds(2000)), 1) << c.file;
    // Counts from before the process was started, so the two seconds cover its launch as well.
    EXPECT_LT(std::chrono::steady_clock::now() - began, milliseconds(2000)) << c.file;
    // Only the beginning is compared, since the reason for the junk file stops at "expected ".
    EXPECT_TRUE(check.Output().starts_with("error: " + c.reason)) << check.Output();
  }
}

// The file replaced, removed or spoiled under a running agent: each reload is refused with its
// reason, and the agent serves on as it did, its password and allow list unchanged.
TEST(SettingsFaults, AReloadThatCannotUseTheFileKeepsEverySetting) {
  if (const auto busy = BusyPort({kMuninPort, kRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
  TempDirectory directory;
  const std::string file = directory / "registry.reg";
  const std::string good = directory / "good.reg";
  // This copy is never spoiled; the file the agent reads is restored from it after each row.
  Write(good, GoodSettings());
  std::filesystem::copy_file(good, file);
  AgentProcess agent({}, Environment(file));
  ASSERT_TRUE(agent.WaitForLine("is now responding", kWait));

  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 251);
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing and get the path and the junk
    // as arguments. "deleted" has an empty body because the loop has already removed the file.
    void (*spoil)(const std::string& file, const std::string& junk);
    std::string reason;
  } cases[] = {
      {"a FIFO", [](const std::string& f, const std::string&) { mkfifo(f.c_str(), 0600); },
       "Cannot read the settings file " + file +
           ": it is not a regular file (a FIFO, a device or a socket)"},
      {"deleted", [](const std::string&, const std::string&) {},
       "the settings file " + file + " does not exist"},
      {"truncated", [](const std::string& f, const std::string&) { Write(f, ""); },
       "the settings file " + file + " is empty"},
      {"100 MB",
       [](const std::string& f, const std::string&) {
         Write(f, "");
         std::filesystem::resize_file(f, 100 << 20);
       },
       "Cannot read the settings file " + file + ": it is larger than 1048576 bytes"},
      {"binary junk", [](const std::string& f, const std::string& j) { Write(f, j); },
       "Cannot read line 1 of the settings file " + file + ": expected "},
      {"a value that fails a start",
       [](const std::string& f, const std::string&) {
         // The new password is valid by itself, but the port is not. "Secret" must still be
         // accepted afterwards, so a refused file may not be taken in part.
         Write(f, GoodSettings("\"port\"=\"31249\"\r\n\"password\"=\"New\"\r\n"));
       },
       "port: expected a number (REG_DWORD), found a text (REG_SZ)"},
  };
  for (const auto& c : cases) {
    // mkfifo fails on a path that exists, so the old file goes first.
    std::filesystem::remove(file);
    c.spoil(file, junk);
    // Taken before the signal: taken after it, the count could already include the refusal, and
    // the wait would miss it.
    const std::size_t from = agent.ErrorLines().size();
    agent.Signal(SIGHUP);
    const auto refused = agent.WaitForLine(
        "<3>Brindvel Error: settings not reloaded, the running ones stay: " + c.reason, kWait,
        from);
    EXPECT_TRUE(refused) << c.name;
    EXPECT_EQ(Ask(kRequestPort, "Secret&1"), "1.0.0.0") << c.name;
    LoopbackClient stranger(kRequestPort, false, "127.0.0.2");
    stranger.Send("Secret&1");
    EXPECT_EQ(stranger.ReceiveSome(), "") << c.name;
    LoopbackClient master(kMuninPort);
    EXPECT_EQ(master.ReceiveUntil("\r\n").rfind("# munin node at ", 0), 0u) << c.name;
    // copy_file does not overwrite by default, and what lies here may be a FIFO, so the path is
    // cleared before the good file returns.
    std::filesystem::remove(file);
    std::filesystem::copy_file(good, file);
  }
  // A FIFO again: the stop is not held up by it either.
  std::filesystem::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  // SIGTERM follows without waiting for the refusal, so the stop may arrive while the reload is
  // still under way.
  agent.Signal(SIGHUP);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.WaitForExit(milliseconds(5000)), 0);
}

// A file of many sections is read once, off the loop: request 1 answers while it is read, and
// the reload takes the settings. How long request 1 waits meanwhile is recorded, not asserted
// (bench/settings_reload.sh measures it).
TEST(SettingsFaults, ASettingsFileOfTenThousandSectionsReloads) {
  if (const auto busy = BusyPort({kMuninPort, kRequestPort})) BRINDVEL_PORT_IN_USE(*busy);
  TempDirectory directory;
  const std::string file = directory / "registry.reg";
  Write(file, GoodSettings());
  AgentProcess agent({}, Environment(file));
  ASSERT_TRUE(agent.WaitForLine("is now responding", kWait));
  // The second password line changes the password from "Secret" to "New", which shows below that
  // the reload took effect.
  std::string many = GoodSettings("\"password\"=\"New\"\r\n");
  // The sections add about 529,000 bytes, under the limit of 1048576. Twice as many would pass it,
  // and the reload would be refused for its size instead.
  for (int i = 0; i < 10000; ++i)
    many +=
        "\r\n[HKEY_LOCAL_MACHINE\\Software\\Other\\" + std::to_string(i) + "]\r\n\"v\"=\"x\"\r\n";
  Write(file, many);
  const std::size_t from = agent.ErrorLines().size();
  agent.Signal(SIGHUP);
  LoopbackClient checker(kRequestPort);
  milliseconds longest{0};
  // Looks for the event without waiting, so requests follow each other closely while the file is
  // read. The bound of 200 ends the loop even if the event never comes; the ASSERT after it then
  // waits for the event properly.
  for (int i = 0; i < 200 && !agent.WaitForLine("settings reloaded", milliseconds(0), from); ++i) {
    const auto asked = std::chrono::steady_clock::now();
    checker.Send("Secret&1");
    // Until the reload is taken the old password holds; after it, the new one: both answer.
    const std::string reply = checker.ReceiveSome();
    EXPECT_FALSE(reply.empty());
    // The cast drops fractions, so an answer within a millisecond counts as 0.
    longest = std::max(longest, std::chrono::duration_cast<milliseconds>(
                                    std::chrono::steady_clock::now() - asked));
  }
  ASSERT_TRUE(agent.WaitForLine("<6>Brindvel settings reloaded", kWait, from));
  EXPECT_EQ(Ask(kRequestPort, "New&1"), "1.0.0.0");
  ::testing::Test::RecordProperty("longest_request_ms", static_cast<int>(longest.count()));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.WaitForExit(kWait), 0);
}

// MuninPort moves the Munin port off a 4949 that another node holds, or closes it.
TEST(SettingsFaults, MuninPortMovesOrClosesTheMuninPort) {
  if (const auto busy = BusyPort({kMuninPort, kRequestPort, 31949})) BRINDVEL_PORT_IN_USE(*busy);
  UniqueFd blocker(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int reuse = 1;
  // Lets the bind succeed while closed connections of earlier tests linger on the port.
  setsockopt(blocker.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kMuninPort);
  // Holds the port on every IPv4 address, so an agent that still tried 4949 on one of them would
  // fail to start.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(blocker.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(blocker.Get(), 1), 0);
  TempDirectory directory;
  const std::string file = directory / "registry.reg";
  // The order matters: 0 comes last because the blocker is closed for it. Otherwise the blocker
  // would accept the connection that must be refused.
  for (const int muninPort : {31949, 0}) {
    // The node beside the agent holds 4949 while the agent moves to another port.
    if (muninPort == 0) blocker.Close();
    char value[32];
    // 31949 becomes "MuninPort"=dword:00007ccd. With the line end and the closing null that is 29
    // bytes, which fits the 32.
    std::snprintf(value, sizeof value, "\"MuninPort\"=dword:%08x\r\n", muninPort);
    Write(file, GoodSettings(value));
    AgentProcess agent({}, Environment(file));
    ASSERT_TRUE(agent.WaitForLine("is now responding", kWait)) << muninPort;
    EXPECT_EQ(Ask(kRequestPort, "Secret&1"), "1.0.0.0") << muninPort;
    if (muninPort != 0) {
      LoopbackClient master(static_cast<std::uint16_t>(muninPort));
      EXPECT_EQ(master.ReceiveUntil("\r\n").rfind("# munin node at ", 0), 0u);
    } else {
      // The blocker is gone by now, so a refused connection shows that the agent itself opened no
      // Munin port.
      EXPECT_TRUE(ConnectionRefused(kMuninPort));
    }
    // Ended in each round, since both rounds use the same request port.
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitForExit(kWait), 0) << muninPort;
  }
}

}  // namespace
}  // namespace brindvel::testing
