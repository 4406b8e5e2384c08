/*
 * Checks the rules that carry Windows notions over to Linux: language ids from locale names, drive
 * letters from a setting, the mount that holds a path, and service names and states from systemd
 * units. It also checks how a unit file is filled from a template and how its values are escaped.
 * The functions are called on plain text, so no running systemd or real mount table is needed.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxDriveMap.h"
#include "platform/linux/LinuxLanguage.h"
#include "platform/linux/LinuxMountTable.h"
#include "platform/linux/LinuxServiceManager.h"
#include "platform/linux/LinuxUnitTemplate.h"

namespace brindvel {
namespace {

TEST(LinuxLanguage, LocaleNamesGiveWindowsLanguageIds) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"", 0x0409},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"en_US.UTF-8", 0x0409},
      {"en_GB", 0x0809},
      {"de_DE.UTF-8", 0x0407},
      {"de_CH.UTF-8", 0x0807},
      {"de_AT@euro", 0x0C07},
      {"fr_FR.ISO-8859-1", 0x040C},
      {"it_IT", 0x0410},
      {"es_ES", 0x0C0A},
      {"nl_NL", 0x0413},
      {"pt_BR.UTF-8", 0x0416},
      {"ja_JP.eucJP", 0x0411},
      {"fr_SN", 0x040C},
      {"xx_YY", 0x0409},
  };
  // The encoding after the dot and the modifier after the at sign do not count. An unlisted
  // country falls back to its language, as fr_SN gives the id of fr_FR, and an unknown language
  // falls back to US English.
  for (const auto& [locale, languageId] : cases) {
    EXPECT_EQ(LanguageIdOfLocale(locale), languageId) << locale;
  }
}

TEST(LinuxDriveMap, CIsTheRootAndTheSettingMapsMore) {
  EXPECT_EQ(ParseDriveMap(""), (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_EQ(ParseDriveMap("C=/;D=/home;R=/run"),
            (std::map<char, std::string>{{'C', "/"}, {'D', "/home"}, {'R', "/run"}}));
  // Letters are upper-cased and outer blanks trimmed, while the blank inside the path stays. An
  // entry for C replaces the default root. Empty entries, a two-letter or digit drive, an empty
  // path and a missing equals sign are skipped without spoiling the rest.
  EXPECT_EQ(ParseDriveMap(" d = /data dir ;;c=/srv;DD=/x;1=/y;E=;F"),
            (std::map<char, std::string>{{'C', "/srv"}, {'D', "/data dir"}}));
}

TEST(LinuxMountTable, TheDeepestMountHoldsThePath) {
  const auto mounts = ParseMountInfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /run rw - tmpfs tmpfs rw\n"
      "24 22 0:40 / /mnt/my\\040share rw master:2 - cifs //server/share rw\n"
      "bad line\n"
      "25 22 8:17 / /run/media rw - vfat /dev/sdb1 rw\n");
  // Five lines give four mounts, because the bad one is skipped. The number of optional fields
  // before the lone dash varies from none to one here, so the type has to be found from the dash
  // and not by a fixed column.
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[2].mountPoint, "/mnt/my share");
  EXPECT_EQ(mounts[3].major, 8u);
  EXPECT_EQ(mounts[3].minor, 17u);
  const std::pair<const char*, const char*> cases[] = {
      {"/", "ext4"},
      {"/home", "ext4"},
      {"/run", "tmpfs"},
      {"/running", "ext4"},
      {"/run/user", "tmpfs"},
      {"/run/media/x", "vfat"},
      {"/mnt/my share/a", "cifs"},
  };
  // A mount holds a path only at a component boundary: /running begins with /run but belongs to
  // the root. The root mount in the table holds each of these paths, so the result can be
  // dereferenced.
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(MountHolding(mounts, path)->fileSystemType, type) << path;
  }
}

TEST(LinuxServiceManager, NamesAndStatesOfSystemdUnits) {
  EXPECT_EQ(UnitNameOfService("cron"), "cron.service");
  EXPECT_EQ(UnitNameOfService("cron.service"), "cron.service");
  EXPECT_EQ(UnitNameOfService("docker.socket"), "docker.socket");
  EXPECT_EQ(UnitNameOfService(".service"), ".service.service");
  const std::pair<std::string, bool> units[] = {
      {"cron.service", true},
      {"getty@tty1.service", true},
      {"a@b@c.service", true},
      {"a:b-c_d.e\\x2d.service", true},
      {".socket.service", true},
      {std::string(247, 'x') + ".service", true},
      {std::string(248, 'x') + ".service", false},
      {".service", false},
      {"cron.nothing", false},
      {"getty@.service", false},
      {"@x.service", false},
      {"my service.service", false},
      {"a/b.service", false},
      {"\xE9t\xE9.service", false},
      {"", false},
  };
  // The limit is 255 characters with the suffix: 247 + 8 passes and 248 + 8 does not. A template
  // without an instance, such as getty@.service, cannot be run and is refused.
  for (const auto& [unit, valid] : units) EXPECT_EQ(IsValidUnitName(unit), valid) << unit;
  EXPECT_EQ(ServiceStateOfActiveState("active"), scm::kStateRunning);
  EXPECT_EQ(ServiceStateOfActiveState("inactive"), scm::kStateStopped);
  EXPECT_EQ(ServiceStateOfActiveState("failed"), scm::kStateStopped);
  // Units in transition must not look running or stopped, and the state must not be zero either;
  // which pending state it is stays open.
  for (const char* pending : {"activating", "deactivating", "reloading", "maintenance"}) {
    const auto state = ServiceStateOfActiveState(pending);
    EXPECT_TRUE(state != scm::kStateRunning && state != scm::kStateStopped && state > 0) << pending;
  }
}

TEST(LinuxUnitTemplate, FillsEachLineOnceAndDropsTheEmptyOnes) {
  const char* unitTemplate = "[Service]\nExecStart={ExecStart}\nEnvironment={Environment}\nX=1";
  // An empty value removes its whole line, key included, rather than leaving "Environment="
  // behind.
  EXPECT_EQ(FillUnitTemplate(unitTemplate, {{"ExecStart", "/a"}, {"Environment", ""}}),
            "[Service]\nExecStart=/a\nX=1");
  // A value that looks like a placeholder is written as it is.
  EXPECT_EQ(FillUnitTemplate(unitTemplate, {{"ExecStart", "/{Environment}"}, {"Environment", "E"}}),
            "[Service]\nExecStart=/{Environment}\nEnvironment=E\nX=1");
}

TEST(LinuxUnitTemplate, UnitValuesAreTakenLiterallyBySystemd) {
  const struct {
    const char* text;
    bool quoted;
    const char* value;
  } cases[] = {
      {"/opt/brindvel", false, "/opt/brindvel"},
      {"/opt/100%", false, "/opt/100%%"},
      {"/opt/$HOME", false, "/opt/$HOME"},
      {"/opt/my agent/brindvel", true, "\"/opt/my agent/brindvel\""},
      {"R=/a%b$c", true, "\"R=/a%%b$$c\""},
      {"say \"hi\" \\ bye", true, "\"say \\\"hi\\\" \\\\ bye\""},
  };
  // A percent sign is doubled in both forms, a dollar sign just in the quoted one. Quoting also
  // escapes inner quotes and backslashes.
  for (const auto& c : cases) EXPECT_EQ(UnitValue(c.text, c.quoted), c.value) << c.text;
}

}  // namespace
}  // namespace brindvel
