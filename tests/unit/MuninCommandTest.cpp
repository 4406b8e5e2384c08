/*
 * Sends single Munin command lines to the service and compares each reply byte for byte, line ends
 * included. A test changes registry settings first if it needs to, then starts the service over
 * the fakes, and mostly adds files, drives and counters only afterwards, so these are looked up
 * when a command arrives. The fake event source is the second result to check, and tests clear it
 * where events of earlier steps would disturb the comparison. A graph name leads to etc/NAME.cfg
 * for config and to plugins/NAME.ini for fetch, while df and the cpu values also have built-in
 * answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "ServiceFixture.h"

namespace brindvel::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* kBase = "/munin";
// What "config df" says before the drives.
const std::string kDfHeader =
    "graph_title Filesystem usage (in%)\r\n"
    "graph_args --upper-limit 100 -l 0\r\n"
    "graph_vlabel %\r\n"
    "graph_category disk\r\n"
    "graph_info This graph shows disk usage on the machine.\r\n";

// The service module started over the fakes with the Munin base directory /munin.
class MuninCommand : public ServiceFixture {
 protected:
  // Runs before the test body, so a test can still replace the base directory, as long as it does
  // so before Start.
  MuninCommand() { fake.registry.SetString(kSettingsKey, kPathValue, kBase); }

  // Takes the line without its line end and returns the whole reply as one string. It goes through
  // service, so a test needs a service object before the first call.
  std::string Command(const std::string& line) { return service->Munin().HandleMuninCommand(line); }

  void AddFixedDrive(char letter, const std::string& label, std::int64_t freeBytes,
                     std::int64_t totalBytes) {
    // Free bytes come before total bytes, while the graph shows the used part: 25 free of 100
    // reads as 75.00.
    fake.volumes.drives[letter] = {drive::kFixed, label, freeBytes, totalBytes, false};
  }
};

TEST_F(MuninCommand, RepliesInBytes) {
  Start();
  // The line end that closes the file adds no empty line to the reply: the two lines come back
  // joined by CR LF, then a bare LF and the dot line follow.
  fake.files.AddFile("/munin/etc/load.cfg", "graph_title Load\nload.label load\n");
  // The command word is matched with its exact case at the very start of the line and ends at a
  // blank. So "quit now" still quits, but a leading blank or a trailing carriage return makes the
  // word unknown, and an unknown word gets an empty reply. A missing name counts as an empty one,
  // which is why config alone asks for /munin/etc/.cfg.
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"list", "\n"},
      {"list node.example", "\n"},
      {"quit ", "quit\n"},
      {"quit now", "quit\n"},
      {"cap multigraph dirtyconfig", "cap\n"},
      {"config load", "graph_title Load\r\nload.label load\n.\n"},
      {"config nope", "# Unable to locate config file (/munin/etc/nope.cfg)\n.\n"},
      {"config", "# Unable to locate config file (/munin/etc/.cfg)\n.\n"},
      {"config cpu", "# Unable to locate config file (/munin/etc/cpu.cfg)\n.\n"},
      {"fetch nope", ".\n"},
      {"fetch", ".\n"},
      {"LIST", ""},
      {"Fetch df", ""},
      {" list", ""},
      {"list\r", ""},
      {"nodes", ""},
      {"version", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Command(c.line), c.reply) << c.line;
}

TEST_F(MuninCommand, EveryLineWritesItsCommandEvent) {
  Start();
  // Drops what the start logged, so that the list below begins with the first command.
  fake.eventSource.Clear();
  for (const char* line : {"LIST", "quit ", "config x", "fetch x"}) Command(line);
  // The command event carries the line as received, trailing blank included, and is written even
  // for the unknown LIST. A missing config file adds no event of its own; a missing plug-in file
  // does.
  EXPECT_THAT(fake.eventSource.Texts(),
              ElementsAre("cmd: LIST", "cmd: quit ", "cmd: config x", "cmd: fetch x",
                          "Unable to locate plugin, (/munin/plugins/x.ini)"));
  const auto events = fake.eventSource.Events();
  // Commands are logged as information. Index 4 is the report of the missing plug-in file, which
  // is an error.
  EXPECT_EQ(events[0].type, eventtype::kInformation);
  EXPECT_EQ(events[4].type, eventtype::kError);
}

TEST_F(MuninCommand, ListNamesThePluginFilesInTheFileSystemsOrder) {
  Start();
  fake.files.AddFile("/munin/plugins/cpu.ini", "");
  // Only files ending in .ini count as plug-ins, and the reply gives their names without that
  // ending.
  fake.files.AddFile("/munin/plugins/notes.txt", "");
  fake.files.AddFile("/munin/plugins/mem.ini", "");
  fake.files.AddDirectory("/munin/plugins/x.ini");
  fake.eventSource.Clear();
  // A directory is no plug-in definition file: fetch refuses it, so list leaves it out.
  EXPECT_EQ(Command("list"), "cpu mem\n");
  // The second event of list has the base directory as its whole text.
  EXPECT_THAT(fake.eventSource.Texts(), ElementsAre("cmd: list", kBase));
  EXPECT_EQ(Command("fetch x"), ".\n");
}

TEST_F(MuninCommand, BuiltInDiskGraphShowsFixedAndRamDrivesOnly) {
  Start();
  AddFixedDrive('C', "SYSTEM", 50, 100);
  AddFixedDrive('D', "", 0, 100);
  fake.volumes.drives['E'] = {drive::kCdrom, "DVD", 0, 100, false};
  fake.volumes.drives['F'] = {drive::kRemovable, "STICK", 0, 100, false};
  fake.volumes.drives['N'] = {drive::kRemote, "SHARE", 0, 100, false};
  fake.volumes.drives['R'] = {drive::kRamdisk, "Ram", 100, 100, false};
  // Drive letters and labels come out in lower case, and an empty label keeps its brackets. Config
  // lines end in CR LF, fetch lines in a bare LF.
  EXPECT_EQ(Command("config df"), kDfHeader +
                                      "disk_c.label c: [system]\r\n"
                                      "disk_c.info c:\r\n"
                                      "disk_d.label d: []\r\n"
                                      "disk_d.info d:\r\n"
                                      "disk_r.label r: [ram]\r\n"
                                      "disk_r.info r:\r\n"
                                      ".\n");
  // The used share of each drive: 50 free of 100 gives 50.00, nothing free gives 100.00,
  // everything free gives 0.00.
  EXPECT_EQ(Command("fetch df"), "disk_c.value 50.00\ndisk_d.value 100.00\ndisk_r.value 0.00\n.\n");
}

TEST_F(MuninCommand, ALabelCanAddNoLineToTheReply) {
  Start();
  // Both the line feed and the carriage return in this label turn into question marks. Passed on
  // as they are, the text after the line feed would reach the client as a label line for a drive
  // that does not exist.
  AddFixedDrive('S', "data\ndisk_x.label evil\r", 0, 100);
  EXPECT_EQ(Command("config df"),
            kDfHeader + "disk_s.label s: [data?disk_x.label evil?]\r\ndisk_s.info s:\r\n.\n");
}

TEST_F(MuninCommand, FilesRefusedByTheFileSystemAnswerAsMissingAndListLeavesThemOut) {
  // With this limit ok.ini, 11 bytes long, is accepted and big.ini, 37 bytes long, is refused.
  fake.registry.SetDword(kSettingsKey, "MaxPluginFileBytes", 16);
  Start();
  fake.files.AddFile("/munin/plugins/ok.ini", "[PerfData]\n");
  fake.files.AddFile("/munin/plugins/big.ini", "[PerfData]\nx=\\Memory\\Available Bytes\n");
  fake.files.AddFile("/munin/plugins/fifo.ini", "");
  fake.files.Refuse("/munin/plugins/fifo.ini", FolderFileRefusal::kNotRegular);
  fake.files.AddFile("/munin/etc/leak.cfg", "root");
  fake.files.Refuse("/munin/etc/leak.cfg", FolderFileRefusal::kOutsideFolder);
  fake.files.AddDirectory("/munin/plugins/dir.ini");
  // No command can ask for it: "fetch sp ace" asks for sp.
  fake.files.AddFile("/munin/plugins/sp ace.ini", "[PerfData]\n");
  EXPECT_EQ(Command("list"), "ok\n");
  EXPECT_EQ(
      fake.eventSource.Count("Plug-in file refused (/munin/plugins/sp ace.ini): its name holds "
                             "a blank, at which a Munin command ends the name"),
      1);
  // The client gets the same bare dot line as for a missing plug-in; a refusal can be told from a
  // missing file only by the event log.
  EXPECT_EQ(Command("fetch big"), ".\n");
  EXPECT_EQ(Command("fetch fifo"), ".\n");
  EXPECT_EQ(Command("config leak"), "# Unable to locate config file (/munin/etc/leak.cfg)\n.\n");
  EXPECT_EQ(fake.eventSource.Count(
                "Plug-in file refused (/munin/etc/leak.cfg): it leads out of its folder"),
            1);
  // A refused file must not be reported as missing as well.
  EXPECT_EQ(fake.eventSource.Count("Unable to locate plugin, (/munin/plugins/fifo.ini)"), 0);
}

// Notepad's "Unicode", PowerShell's Out-File and "UTF-8 with BOM" read as the plain file does.
TEST_F(MuninCommand, FilesSavedAsUnicodeReadAsThePlainFile) {
  Start();
  const std::string plugin = "[PerfData]\r\nfree=\\Memory\\Available Bytes\r\n";
  const std::string config = "graph_title Memory\r\nfree.label free\r\n";
  // Writes the byte order mark, then each character as two bytes, one of them zero: 'g' becomes 67
  // 00 in little-endian order and 00 67 in big-endian order. This holds for ASCII text only.
  const auto utf16 = [](const std::string& ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  // The plug-in file names the counter without a machine, but it is looked up with the machine
  // name in front, so the fake has to know the full path.
  fake.counters.SetCounter("\\\\WS01\\Memory\\Available Bytes", {fakes::Reading(2048)});
  const std::pair<const char*, std::function<std::string(const std::string&)>> savings[] = {
      {"plain", [](const std::string& text) { return text; }},
      {"bom", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
      {"le", [&](const std::string& text) { return utf16(text, false); }},
      {"be", [&](const std::string& text) { return utf16(text, true); }},
  };
  for (const auto& [name, save] : savings) {
    fake.files.AddFile(std::string("/munin/plugins/") + name + ".ini", save(plugin));
    fake.files.AddFile(std::string("/munin/etc/") + name + ".cfg", save(config));
    EXPECT_EQ(Command(std::string("fetch ") + name), "free.value 2048\n.\n") << name;
    EXPECT_EQ(Command(std::string("config ") + name), "graph_title Memory\r\nfree.label free\n.\n")
        << name;
  }
  // A character that the agent's text lacks is read as the default character, and said so.
  fake.files.AddFile("/munin/etc/lone.cfg",
                     utf16("graph_title ", false) + std::string("\x00\xD8", 2));
  // The unit added to the file is D800 in little-endian order, a surrogate without its partner. It
  // comes back as EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(Command("config lone"), "graph_title \xef\xbf\xbd\n.\n");
  EXPECT_EQ(fake.eventSource.Count("Plug-in file /munin/etc/lone.cfg holds characters that the "
                                   "agent's code page lacks; each is read as the code page's "
                                   "default character"),
            1);
}

TEST_F(MuninCommand, DiskValuesTruncateAndSurviveDrivesWithoutSize) {
  Start();
  AddFixedDrive('C', "", 541, 1000);  // 45.9 % used
  AddFixedDrive('D', "", 0, 0);       // no size at all
  fake.volumes.drives['E'] = {drive::kFixed, "", 0, 0, true};
  // Two of three bytes are used, 66.67 percent; the reply cuts this to 66.00 where rounding would
  // give 67.
  AddFixedDrive('F', "", 1, 3);
  fake.eventSource.Clear();
  EXPECT_EQ(Command("fetch df"),
            "disk_c.value 45.00\ndisk_d.value 0.00\ndisk_e.value 0.00\ndisk_f.value 66.00\n.\n");
  // The built-in values do not stand in for the plug-in file: its absence is still logged, though
  // the client gets a complete reply.
  EXPECT_EQ(fake.eventSource.Count("Unable to locate plugin, (/munin/plugins/df.ini)"), 1);
}

TEST_F(MuninCommand, DiskValuesOfExabyteVolumesDoNotOverflow) {
  Start();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Multiplying the used bytes by 100 would not fit in 64 bits here. The division by 4 rounds
  // down, so slightly more than three quarters are used and cutting the decimals gives 75, not 74.
  AddFixedDrive('C', "", kMax / 4, kMax);
  AddFixedDrive('D', "", 0, kMax);
  EXPECT_EQ(Command("fetch df"), "disk_c.value 75.00\ndisk_d.value 100.00\n.\n");
}

TEST_F(MuninCommand, MachineWithoutSelectedDrives) {
  Start();
  fake.volumes.drives['A'] = {drive::kRemovable, "", 0, 100, false};
  // The heading of the graph is sent even with no drive to describe; a fetch then consists of the
  // dot line alone.
  EXPECT_EQ(Command("config df"), kDfHeader + ".\n");
  EXPECT_EQ(Command("fetch df"), ".\n");
}

TEST_F(MuninCommand, GraphConfigFileWinsOverTheBuiltInAndPluginValuesFollowIt) {
  Start();
  AddFixedDrive('C', "", 25, 100);
  fake.files.AddFile("/munin/etc/df.cfg", "graph_title Disks\r\ndisk_c.label c\r\n");
  fake.files.AddFile("/munin/plugins/df.ini",
                     "[PerfData]\nfree=\\LogicalDisk(C:)\\Free Megabytes\n");
  fake.counters.SetCounter("\\\\WS01\\LogicalDisk(C:)\\Free Megabytes", {fakes::Reading(1024)});
  fake.eventSource.Clear();
  // The file replaces the built-in description completely, heading and drive lines alike.
  EXPECT_EQ(Command("config df"), "graph_title Disks\r\ndisk_c.label c\n.\n");
  // For fetch the two sources add up: first the built-in drive values, with two decimals even when
  // whole, then the lines of the plug-in file.
  EXPECT_EQ(Command("fetch df"), "disk_c.value 75.00\nfree.value 1024\n.\n");
  // With df.ini in place, fetch logs no missing plug-in.
  EXPECT_THAT(fake.eventSource.Texts(), ElementsAre("cmd: config df", "cmd: fetch df"));
}

TEST_F(MuninCommand, CpuValueBeforeStartBeforeSamplesAndAfter) {
  // Builds the service without starting it, since the handler has to answer in that state too;
  // -1.00 is the value while there is no CPU sample.
  service = std::make_unique<TBrindvel>(fake.platform, 0, Listeners::kClosed);
  EXPECT_EQ(Command("fetch cpu"), "system.value -1.00\n.\n");

  Start();
  EXPECT_EQ(Command("fetch cpu"), "system.value -1.00\n.\n");
  fake.counters.SetCounter(kCpuPath, {fakes::Reading(10), fakes::Reading(11)});
  // The test calls the timer's handler itself, so the samples do not depend on real time passing.
  service->CPUTimer1Timer();
  service->CPUTimer1Timer();
  EXPECT_EQ(Command("fetch cpu"), "system.value 10.00\n.\n");
}

TEST_F(MuninCommand, UnsafeNamesAreNeverLookedUp) {
  Start();
  // Files that a name leaving its folder would reach, or that the system's file functions would
  // reach by stopping at a zero byte.
  const std::string names[] = {"..\\x",    "C:x",   "a/b",    "..x", std::string("secret\0", 7),
                               "bell\x07", "\x1b[", "del\x7f"};
  // Puts a file at the very path each name would lead to. A lookup would find it and answer with
  // its contents, so the missing-file replies below show that the name was turned down first.
  for (const std::string& name : names) {
    fake.files.AddFile("/munin/etc/" + name + ".cfg", "graph_title leak\n");
    fake.files.AddFile("/munin/plugins/" + name + ".ini", "[PerfData]\n");
  }
  for (const std::string& name : names) {
    EXPECT_EQ(Command("config " + name),
              "# Unable to locate config file (/munin/etc/" + name + ".cfg)\n.\n");
    // Cleared for each name, so the count of 1 belongs to this fetch alone.
    fake.eventSource.Clear();
    EXPECT_EQ(Command("fetch " + name), ".\n");
    EXPECT_EQ(fake.eventSource.Count("Unable to locate plugin, (/munin/plugins/" + name + ".ini)"),
              1)
        << name;
  }
}

TEST_F(MuninCommand, EmptyPathLooksUnderTheWorkingDirectory) {
  fake.registry.SetString(kSettingsKey, "Path", "");
  Start();
  fake.files.AddFile("./plugins/mem.ini", "");
  fake.files.AddFile("./etc/mem.cfg", "graph_title Memory");
  // This is the path that an empty base joined directly with /etc/passwd.cfg would give; the
  // lookup must go to ./etc instead.
  fake.files.AddFile("/etc/passwd.cfg", "root");
  fake.eventSource.Clear();
  EXPECT_EQ(Command("list"), "mem\n");
  EXPECT_EQ(Command("config mem"), "graph_title Memory\n.\n");
  EXPECT_EQ(Command("config passwd"), "# Unable to locate config file (./etc/passwd.cfg)\n.\n");
  // The base path event shows the setting as stored.
  EXPECT_EQ(fake.eventSource.Texts()[1], "");
}

TEST_F(MuninCommand, FailingEventLogFailsTheCommand) {
  Start();
  fake.eventSource.registerFails = true;
  EXPECT_ANY_THROW(Command("list"));
  // Lets the event source work again for whatever still logs after the test body, such as the
  // service being torn down.
  fake.eventSource.registerFails = false;
}

}  // namespace
}  // namespace brindvel::testing
