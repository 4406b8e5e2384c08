#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "AgentProcess.h"
#include "FixedPorts.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "lib/SettingNames.h"

// The real agent with a drive and a file path on a mount whose server has died: a FUSE file system
// that answers its start and nothing after, as a dead NFS or SMB server leaves a mount. It is
// mounted in a mount namespace of this test process alone, which the agent inherits.
namespace brindvel::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kMetricsPort = 31249;
constexpr milliseconds kStartWait{10000};
// What a request on the dead drive may take: the probe's 2 s deadline and some slack.
constexpr milliseconds kFailureWithin{3000};
constexpr milliseconds kStopWithin{5000};

// Mounts the file system on construction; Problem() says why it could not.
class DeadMount {
 public:
  explicit DeadMount(const std::string& directory) : FDirectory(directory) {
    FFuse = UniqueFd(open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (!FFuse) {
      FProblem = std::string("no FUSE device: ") + std::strerror(errno);
    } else if (unshare(CLONE_NEWNS) != 0 ||
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      FProblem = std::string("no mount namespace of its own: ") + std::strerror(errno);
    } else if (const std::string options =
                   "fd=" + std::to_string(FFuse.Get()) + ",rootmode=40000,user_id=0,group_id=0";
               mount("dead", directory.c_str(), "fuse.dead", MS_NOSUID | MS_NODEV,
                     options.c_str()) != 0) {
      FProblem = std::string("FUSE cannot mount: ") + std::strerror(errno);
    } else {
      FMounted = true;
      AnswerStart();
    }
  }
  // Closing the device ends the connection, so that every call still waiting on it fails.
  ~DeadMount() {
    FFuse.Close();
    if (FMounted) umount2(FDirectory.c_str(), MNT_DETACH);
  }
  DeadMount(const DeadMount&) = delete;
  DeadMount& operator=(const DeadMount&) = delete;

  const std::string& Problem() const { return FProblem; }

 private:
  // The kernel's first request is the start; every later one is read by nobody.
  void AnswerStart() {
    std::vector<char> request(FUSE_MIN_READ_BUFFER);
    const ssize_t got = read(FFuse.Get(), request.data(), request.size());
    fuse_in_header in{};
    if (got < static_cast<ssize_t>(sizeof in)) return;
    std::memcpy(&in, request.data(), sizeof in);
    struct {
      fuse_out_header header;
      fuse_init_out init;
    } reply{};
    reply.header.len = sizeof reply;
    reply.header.unique = in.unique;
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
    reply.init.max_write = 4096;
    if (write(FFuse.Get(), &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) {
      FProblem = std::string("FUSE does not take the start's answer: ") + std::strerror(errno);
    }
  }

  const std::string FDirectory;
  UniqueFd FFuse;
  bool FMounted = false;
  std::string FProblem;
};

std::string Settings(const std::string& deadDirectory, const std::string& extra) {
  return std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\") +
         kSettingsKey + "]\r\n\"" + kPortValue + "\"=dword:000004e0\r\n\"" + kPasswordValue +
         "\"=\"Plim\"\r\n\"" + kDrivesValue + "\"=\"D=" + deadDirectory + "\"\r\n\"" +
         kWorkersValue + "\"=dword:00000002\r\n\"" + kMetricsPortValue +
         "\"=dword:" + "00007a11\r\n" + extra;
}

std::string AskWithin(int port, const std::string& request, milliseconds& took) {
  const auto start = Clock::now();
  LoopbackClient client(static_cast<std::uint16_t>(port));
  client.Send(request);
  std::string reply = client.ReceiveSome();
  took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return reply;
}

std::string Munin(const std::string& command, milliseconds& took) {
  LoopbackClient client(kMuninPort);
  client.ReceiveUntil("\n");
  const auto start = Clock::now();
  client.Send(command + "\n");
  std::string reply = client.ReceiveUntil(command == "list" ? "\n" : ".\n");
  took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return reply;
}

std::string Scrape() {
  LoopbackClient client(kMetricsPort);
  client.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  return client.ReceiveUntil("\n# EOF never comes");
}

struct DeadVolume : ::testing::Test {
  void SetUp() override {
    if (const auto busy = BusyPort({kMuninPort, kDefaultRequestPort, kMetricsPort}))
      BRINDVEL_PORT_IN_USE(*busy);
    ASSERT_EQ(mkdir(deadDirectory.c_str(), 0755), 0);
    mount = std::make_unique<DeadMount>(deadDirectory);
    if (!mount->Problem().empty()) GTEST_SKIP() << mount->Problem();
  }
  // The agent on the settings, answering.
  AgentProcess& Start(const std::string& extra) {
    std::ofstream(directory / "registry.reg") << Settings(deadDirectory, extra);
    agent = std::make_unique<AgentProcess>(
        std::vector<std::string>{},
        std::map<std::string, std::string>{{"BRINDVEL_REGISTRY", directory / "registry.reg"},
                                           {"LANG", "C"}});
    EXPECT_TRUE(agent->WaitForLine("is now responding", kStartWait));
    return *agent;
  }

  void TearDown() override {
    if (HasFailure() && agent) ADD_FAILURE() << ::testing::PrintToString(agent->ErrorLines());
  }

  TempDirectory directory;
  const std::string deadDirectory = directory / "dead";
  std::unique_ptr<DeadMount> mount;
  // Its events are shown when a check fails.
  std::unique_ptr<AgentProcess> agent;
};

TEST_F(DeadVolume, ItsRequestsFailInTimeTheOthersAnswerAndTheStopEndsTheAgent) {
  AgentProcess& started = Start("");
  // Two requests on the dead drive hold both workers while their probes wait.
  auto drive = std::async(std::launch::async, [] {
    milliseconds took{};
    std::string reply = AskWithin(kDefaultRequestPort, "Plim&4&D", took);
    return std::make_pair(reply, took);
  });
  auto df = std::async(std::launch::async, [] {
    milliseconds took{};
    std::string reply = Munin("fetch df", took);
    return std::make_pair(reply, took);
  });
  // Meanwhile the main loop answers, and the workers take the rest as soon as the probes let go.
  std::this_thread::sleep_for(milliseconds(200));
  milliseconds took{};
  EXPECT_EQ(AskWithin(kDefaultRequestPort, "Plim&1", took), "1.0.0.0");
  // No base directory: an empty list.
  EXPECT_EQ(Munin("list", took), "\n");
  EXPECT_NE(Scrape().find("brindvel_drive_free_bytes{drive=\"C:\"}"), std::string::npos);
  const auto [driveReply, driveTook] = drive.get();
  EXPECT_EQ(driveReply, "-1&-1");
  EXPECT_LT(driveTook, kFailureWithin);
  const auto [dfReply, dfTook] = df.get();
  EXPECT_NE(dfReply.find("disk_c.value "), std::string::npos) << dfReply;
  EXPECT_EQ(dfReply.find("disk_d"), std::string::npos) << dfReply;
  EXPECT_LT(dfTook, kFailureWithin);

  // A file search on the dead mount fails as a missing file; the next asks are failed at once.
  EXPECT_EQ(AskWithin(kDefaultRequestPort, "Plim&9&" + deadDirectory + "/agent.log", took),
            "ERROR: file not found");
  EXPECT_LT(took, kFailureWithin);
  EXPECT_EQ(AskWithin(kDefaultRequestPort, "Plim&4&D", took), "-1&-1");
  EXPECT_LT(took, milliseconds(1000));
  const std::string metrics = Scrape();
  EXPECT_NE(metrics.find("brindvel_drive_free_bytes{drive=\"C:\"}"), std::string::npos);
  EXPECT_EQ(metrics.find("drive=\"D:\""), std::string::npos);
  EXPECT_NE(metrics.find("brindvel_probes_stuck{probe=\"drive\"} 1"), std::string::npos);
  EXPECT_NE(metrics.find("brindvel_probes_stuck{probe=\"file_search\"} 1"), std::string::npos);
  EXPECT_TRUE(started.WaitForLine(
      "<4>Brindvel Warning: drive D: (" + deadDirectory + ") did not answer within 2000 ms",
      milliseconds(1000)));

  const auto stopAt = Clock::now();
  started.Signal(SIGTERM);
  EXPECT_EQ(started.WaitForExit(kStopWithin), 0);
  EXPECT_LT(Clock::now() - stopAt, kStopWithin);
  EXPECT_TRUE(
      started.WaitForLine("Brindvel Warning: the stop did not wait for what does not "
                          "answer: drive D: (" +
                              deadDirectory + "), the file search on " + deadDirectory,
                          milliseconds(1000)));
  EXPECT_TRUE(started.WaitForLine("<6>Brindvel has stopped", milliseconds(1000)));
}

TEST_F(DeadVolume, AWorkerHeldByTheSystemDoesNotHoldTheStop) {
  // The Munin base directory on the dead mount: a list waits in the system on a worker.
  AgentProcess& started =
      Start(std::string("\"") + kPathValue + "\"=\"" + deadDirectory + "\"\r\n");
  LoopbackClient held(kMuninPort);
  held.ReceiveUntil("\n");
  held.Send("list\n");
  EXPECT_TRUE(held.StaysSilent(milliseconds(500)));

  const auto stopAt = Clock::now();
  started.Signal(SIGTERM);
  EXPECT_EQ(started.WaitForExit(kStopWithin), 0);
  EXPECT_LT(Clock::now() - stopAt, kStopWithin);
  EXPECT_TRUE(started.WaitForLine(
      "Brindvel Warning: the stop did not wait for what does not answer: 1 worker in a call to "
      "the system",
      milliseconds(1000)));
}

}  // namespace
}  // namespace brindvel::testing
