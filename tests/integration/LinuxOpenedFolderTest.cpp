/*
 * Checks that reading through an opened folder yields a file's bytes only when the name leads to a
 * regular file inside it and within the size cap. The fixture builds the folder, a secret beside
 * it and many links, then opens the folder with the lookup mode given as the test parameter. The
 * test reads a table of names, compares each refusal, and then checks that the folder's listing
 * reports the same refusals. Both lookup modes must give identical answers.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDirectory.h"
#include "platform/linux/LinuxFolderFiles.h"

namespace brindvel {
namespace {

namespace fs = std::filesystem;
using LookUp = LinuxOpenedFolder::LookUp;
using R = FolderFileRefusal;

// The cap is inclusive at most up to 64 bytes: big.ini gets 65, the smallest size that must be
// refused, while kInside fits easily.
constexpr std::uint64_t kCap = 64;
constexpr const char* kInside = "inside\n";

// A folder with hostile entries of every kind, and a secret outside it; each name is read through
// the folder as the kernel looks it up and as older kernels get it, one name at a time.
class HostileTree : public ::testing::TestWithParam<LookUp> {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(folder + "/sub/deeper");
    std::ofstream(outside / "secret") << "SECRET\n";
    std::ofstream(folder + "/good.ini") << kInside;
    std::ofstream(folder + "/sub/deeper/deep.ini") << kInside;
    std::ofstream(folder + "/big.ini") << std::string(kCap + 1, '#');
    // A relative target starts from the directory holding the link. So sub/deeper/up.ini climbs
    // two levels and stays in the folder, while up-too-far.ini climbs three, leaves it and comes
    // back through "plugins", which must still be refused.
    const std::pair<const char*, std::string> links[] = {
        {"relative.ini", "good.ini"},
        {"absolute-inside.ini", folder + "/good.ini"},
        {"chain.ini", "relative.ini"},
        {"via-sub.ini", "sub/deeper/deep.ini"},
        {"sub-and-back.ini", "sub/deeper/../../good.ini"},
        {"sub/deeper/up.ini", "../../good.ini"},
        {"sub/deeper/up-too-far.ini", "../../../plugins/good.ini"},
        {"up-and-back.ini", "../plugins/good.ini"},
        {"absolute-outside.ini", outside / "secret"},
        {"relative-outside.ini",
         "../../" + fs::path(outside.Path()).filename().string() + "/secret"},
        {"outside-dir", outside.Path()},
        {"through-outside-dir.ini", "outside-dir/secret"},
        {"sub/deeper/outside-dir", "../../../"},
        {"through-relative-dir.ini", "sub/deeper/outside-dir/plugins/good.ini"},
        {"magic.ini", "/proc/self/root" + outside / "secret"},
        {"loop.ini", "loop-back.ini"},
        {"loop-back.ini", "loop.ini"},
        {"self.ini", "self.ini"},
        {"dangling.ini", "nothing.ini"},
        {"to-dir.ini", "sub"},
        {"to-fifo.ini", "fifo.ini"},
    };
    // A link can be made before its target exists, so loops, dangling links and the link to the
    // later fifo.ini all work here.
    for (const auto& [name, target] : links) fs::create_symlink(target, folder + "/" + name);
    ASSERT_EQ(mkfifo((folder + "/fifo.ini").c_str(), 0600), 0);
    fs::create_directory(folder + "/dir.ini");
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder + "/socket.ini";
    // Strictly less keeps room for the closing zero, which the zeroed address already holds.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding alone creates the socket file; nothing has to listen or connect.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Making a device node needs privilege, so the outcome is remembered instead of asserted and
    // the test decides what to do with it.
    deviceMade = mknod((folder + "/null.ini").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    opened = LinuxOpenedFolder::Open(folder, GetParam());
    ASSERT_TRUE(opened);
  }
  // If SetUp stopped early the descriptor may still be -1, and close then merely fails.
  void TearDown() override { close(listener); }

  testing::TempDirectory base;
  testing::TempDirectory outside;
  // Initialised from base, so it must stay declared after it. The extra level gives ".." a parent
  // that is outside the folder but still inside the temporary directory.
  const std::string folder = base / "plugins";
  int listener = -1;
  bool deviceMade = false;
  std::unique_ptr<OpenedFolder> opened;
};

TEST_P(HostileTree, OnlyRegularFilesReachedInsideTheFolderAreRead) {
  // Some refusals are less obvious: a link loop is unreadable, a dangling link is missing, and so
  // is good.ini/x, where a file stands in the place of a directory. Leaving the folder counts as
  // outside even when the path returns to a good file.
  const struct {
    const char* name;
    R refusal;
  } cases[] = {
      {"good.ini", R::kNone},
      {"relative.ini", R::kNone},
      {"absolute-inside.ini", R::kNone},
      {"chain.ini", R::kNone},
      {"via-sub.ini", R::kNone},
      {"sub-and-back.ini", R::kNone},
      {"sub/deeper/up.ini", R::kNone},
      {"sub/deeper/up-too-far.ini", R::kOutsideFolder},
      {"up-and-back.ini", R::kOutsideFolder},
      {"../plugins/good.ini", R::kOutsideFolder},
      {"absolute-outside.ini", R::kOutsideFolder},
      {"relative-outside.ini", R::kOutsideFolder},
      {"through-outside-dir.ini", R::kOutsideFolder},
      {"through-relative-dir.ini", R::kOutsideFolder},
      {"magic.ini", R::kOutsideFolder},
      {"loop.ini", R::kUnreadable},
      {"self.ini", R::kUnreadable},
      {"dangling.ini", R::kMissing},
      {"missing.ini", R::kMissing},
      {"good.ini/x", R::kMissing},
      {"to-dir.ini", R::kNotRegular},
      {"dir.ini", R::kNotRegular},
      {"fifo.ini", R::kNotRegular},
      {"to-fifo.ini", R::kNotRegular},
      {"socket.ini", R::kNotRegular},
      {"big.ini", R::kTooLarge},
  };
  for (const auto& c : cases) {
    const FolderFile file = opened->ReadFile(c.name, kCap);
    EXPECT_EQ(file.refusal, c.refusal) << c.name;
    // A refused read must also hand back no bytes, so a refusal code alone does not pass.
    EXPECT_EQ(file.contents, c.refusal == R::kNone ? kInside : "") << c.name;
  }
  // The listing says of each entry what its read says.
  for (const FolderEntry& entry : opened->Entries("*.ini", kCap)) {
    EXPECT_EQ(entry.refusal, opened->ReadFile(entry.name, kCap).refusal) << entry.name;
  }
  // Placed last so that the checks above run whether or not the device could be made.
  if (!deviceMade) GTEST_SKIP() << "no device node can be made here (not root)";
  EXPECT_EQ(opened->ReadFile("null.ini", kCap).refusal, R::kNotRegular);
}

// Runs the whole table once per lookup mode, with the mode readable in the test name.
INSTANTIATE_TEST_SUITE_P(LookUps, HostileTree, ::testing::Values(LookUp::kKernel, LookUp::kByNames),
                         [](const auto& param) {
                           return param.param == LookUp::kKernel ? "Kernel" : "ByNames";
                         });

}  // namespace
}  // namespace brindvel
