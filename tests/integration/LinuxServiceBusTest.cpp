// The Linux service manager against a stand-in for systemd's manager on a private bus: a
// dbus-daemon of the test's own, whose address the backend takes from DBUS_SYSTEM_BUS_ADDRESS.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TempDirectory.h"
#include "platform/linux/LinuxServiceManager.h"

// POSIX leaves this declaration to the program; it is passed on so that the bus daemon inherits
// the test's environment.
extern char** environ;

namespace brindvel::testing {
namespace {

// Load and active state of the units the stand-in knows; others are "not-found".
const std::map<std::string, std::pair<const char*, const char*>> kUnits = {
    {"cron.service", {"loaded", "active"}},
    {"backup.service", {"loaded", "inactive"}},
    {"sync.service", {"loaded", "deactivating"}},
};

// Raised on the serving thread and read on the test thread, hence atomic. It lives as long as the
// process, so tests compare differences, not totals.
std::atomic<int> listCalls{0};

// Like systemd, the whole call fails on a name that is no unit name (here: the kinds the test
// sends).
bool Refused(const std::string& name) {
  // Expects a non-empty name, as front() requires. "getty@.service" is caught by "@.", a template
  // with no instance.
  return name.front() == '.' || name.find(' ') != std::string::npos ||
         name.find("@.") != std::string::npos;
}

// Called by sd-bus on the serving thread. It answers with one struct per requested name, in
// request order, unless one name is refused.
int ListUnitsByNames(sd_bus_message* call, void*, sd_bus_error* error) {
  ++listCalls;
  char** names = nullptr;
  // The array and its strings now belong to this function. An empty list may come back as null,
  // which the loops allow for.
  if (sd_bus_message_read_strv(call, &names) < 0) return -EINVAL;
  for (char** name = names; name != nullptr && *name != nullptr; ++name) {
    if (!Refused(*name)) continue;
    // With the error filled in and a negative result returned, sd-bus sends an error reply, so no
    // name gets a state. The strings are freed before the array that points to them.
    sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "Unit name is not valid.");
    for (char** owned = names; *owned != nullptr; ++owned) std::free(*owned);
    std::free(names);
    return -EINVAL;
  }
  sd_bus_message* reply = nullptr;
  sd_bus_message_new_method_return(call, &reply);
  sd_bus_message_open_container(reply, 'a', "(ssssssouso)");
  for (char** name = names; name != nullptr && *name != nullptr; ++name) {
    const auto known = kUnits.find(*name);
    const char* load = known == kUnits.end() ? "not-found" : known->second.first;
    const char* active = known == kUnits.end() ? "inactive" : known->second.second;
    // The ten values must match the signature in number and type. Object paths may not be empty,
    // hence "/" for the last one. The message copies the strings, so the name can be freed right
    // after.
    sd_bus_message_append(reply, "(ssssssouso)", *name, "", load, active, "", "",
                          "/org/freedesktop/systemd1/unit/x", 0U, "", "/");
    std::free(*name);
  }
  std::free(names);
  sd_bus_message_close_container(reply);
  // With a null bus, the message goes out on the connection it was created for. The positive
  // result also tells sd-bus that the call was handled.
  const int sent = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return sent;
}

// The unprivileged flag lets an ordinary user call the method; the signatures must agree with what
// the handler reads and appends.
const sd_bus_vtable kManagerVtable[] = {SD_BUS_VTABLE_START(0),
                                        SD_BUS_METHOD("ListUnitsByNames", "as", "a(ssssssouso)",
                                                      ListUnitsByNames, SD_BUS_VTABLE_UNPRIVILEGED),
                                        SD_BUS_VTABLE_END};

class LinuxServiceBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon to run a bus";
    const std::string socket = FDirectory / "bus";
    FAddress = "unix:path=" + socket;
    std::ofstream(FDirectory / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>custom</type><listen>"
        << FAddress
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
           "send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string config = "--config-file=" + (FDirectory / "bus.conf");
    // With --nofork the spawned process stays the daemon itself, so FDaemon is the right process
    // to signal and reap later.
    char* arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                         const_cast<char*>("--nofork"), nullptr};
    ASSERT_EQ(posix_spawn(&FDaemon, "/usr/bin/dbus-daemon", nullptr, nullptr, arguments, environ),
              0);
    // Waits up to 200 times 10 ms, about two seconds, for the daemon to create its socket;
    // connecting earlier would fail.
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    ASSERT_GE(sd_bus_new(&FServer), 0);
    sd_bus_set_address(FServer, FAddress.c_str());
    // Makes the connection greet the bus on start, which it must do before it can own a name.
    sd_bus_set_bus_client(FServer, 1);
    ASSERT_GE(sd_bus_start(FServer), 0);
    // The object is added before the name is requested, so a client that finds the name finds the
    // method too.
    ASSERT_GE(sd_bus_add_object_vtable(FServer, nullptr, "/org/freedesktop/systemd1",
                                       "org.freedesktop.systemd1.Manager", kManagerVtable, nullptr),
              0);
    ASSERT_GE(sd_bus_request_name(FServer, "org.freedesktop.systemd1", 0), 0);
    // From here until the join only this thread uses FServer, as an sd-bus connection may not be
    // shared between threads at once. The wait ends after 50000 microseconds at most, so FStop is
    // noticed soon even on an idle bus.
    FServing = std::thread([this] {
      while (!FStop) {
        if (sd_bus_process(FServer, nullptr) == 0) sd_bus_wait(FServer, 50000);
      }
    });
    setenv("DBUS_SYSTEM_BUS_ADDRESS", FAddress.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    FStop = true;
    // The thread must be finished before the connection is released, and the connection is closed
    // while the daemon still runs.
    if (FServing.joinable()) FServing.join();
    if (FServer != nullptr) sd_bus_flush_close_unref(FServer);
    if (FDaemon > 0) {
      kill(FDaemon, SIGTERM);
      waitpid(FDaemon, nullptr, 0);
    }
  }

  TempDirectory FDirectory;
  std::string FAddress;
  pid_t FDaemon = 0;
  sd_bus* FServer = nullptr;
  std::atomic<bool> FStop{false};
  std::thread FServing;
};

TEST_F(LinuxServiceBus, OneCallAnswersEveryNameWhateverItHolds) {
  LinuxServiceManager services;
  // An empty name means ".service", which the manager would refuse for the whole call.
  std::vector<std::string> names = {"cron",     "backup.service", "sync", "gone",
                                    "bad name", "getty@.service", "",     "cron"};
  for (int i = 0; i < 5000; ++i) names.push_back("extra" + std::to_string(i));
  const int before = listCalls;
  const std::vector<std::int32_t> states = services.ServiceStates(names);
  // One call for 5008 names shows both that they are batched and that unusable names are held
  // back, since a single refused name would have failed the call for the rest.
  EXPECT_EQ(listCalls - before, 1);
  ASSERT_EQ(states.size(), names.size());
  const std::vector<std::int32_t> first(states.begin(), states.begin() + 8);
  // In order: active, inactive and deactivating units, then an unknown one and three unusable
  // names, all four -1. The repeated "cron" gets its own answer, so results line up with the
  // request by position.
  EXPECT_EQ(first, (std::vector<std::int32_t>{scm::kStateRunning, scm::kStateStopped, 3, -1, -1, -1,
                                              -1, scm::kStateRunning}));
  for (std::size_t i = 8; i < states.size(); ++i) EXPECT_EQ(states[i], -1) << names[i];
}

}  // namespace
}  // namespace brindvel::testing
