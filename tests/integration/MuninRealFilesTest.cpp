/*
 * Sends plug-in names with a zero byte in them to the Munin port and checks that neither config
 * nor fetch opens the file whose name ends where that byte stands.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "FakePlatform.h"
#include "LoopbackClient.h"
#include "TempDirectory.h"
#include "platform/linux/LinuxFiles.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

using testing::LoopbackClient;

constexpr const char* kSettingsKey = "Software\\Brindvel\\Params";

// The Munin port over this system's own file functions, which take a zero byte as the end of a
// name; everything else is faked.
TEST(MuninOnRealFiles, AZeroByteInANameReadsNoFileBesideTheGraphConfigurations) {
  testing::TempDirectory base;
  std::filesystem::create_directories(base / "etc");
  std::filesystem::create_directories(base / "plugins");
  // Neither file has an extension, so a request reaches one only if its path is cut at the zero
  // byte that stands before .cfg or .ini.
  std::ofstream(base / "etc/secret") << "root:$6$hash:19000:0:99999:7:::\n";
  std::ofstream(base / "plugins/secret") << "[PerfData]\nleak=\\Memory\\Available Bytes\n";

  fakes::FakePlatform fake;
  LinuxFiles files;
  Platform platform = fake.WithFiles(files);
  fake.registry.SetDword(kSettingsKey, "port", 0);
  fake.registry.SetString(kSettingsKey, "Path", base.Path());
  TBrindvel service(platform, 0);
  bool started = false;
  service.ServiceStart(started);
  ASSERT_TRUE(started);
  std::thread loop([&] { service.RunMessageLoop(); });

  LoopbackClient attacker(service.MuninPort());
  attacker.ReceiveUntil("\r\n");
  // The length is given because a plain literal would end at the zero byte: the command, a space,
  // the name, the zero and the newline make 6 + 1 + 6 + 1 + 1 = 15.
  attacker.Send(std::string("config secret\0\n", 15));
  // The reply repeats the name as sent, zero byte included.
  const std::string missing = "# Unable to locate config file (" + base.Path() + "/etc/secret" +
                              std::string(1, '\0') + ".cfg)\n.\n";
  EXPECT_EQ(attacker.ReceiveUntil(".\n"), missing);
  attacker.Send(std::string("fetch secret\0\n", 14));
  EXPECT_EQ(attacker.ReceiveUntil(".\n"), ".\n");

  bool stopped = false;
  service.ServiceStop(stopped);
  service.QuitMessageLoop();
  loop.join();
}

}  // namespace
}  // namespace brindvel
