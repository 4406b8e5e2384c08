/*
 * Exercises a registry kept in a text file in the .reg format, checking both what its calls return
 * and what the file holds. Keys must be created before values can be written to them, and each
 * write ends up in the file. The file may also be edited from outside while a registry object is
 * in use, so reads must reflect its current text. A missing file counts as an empty registry, but
 * one that exists and cannot be read or parsed makes each call tried here throw.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDirectory.h"
#include "lib/SettingNames.h"
#include "lib/SettingsError.h"
#include "platform/linux/LinuxRegistry.h"

namespace brindvel {
namespace {

// Gives an empty string when the file cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(LinuxRegistry, MissingFileIsAnEmptyRegistryAndWritesCreateIt) {
  testing::TempDirectory directory;
  // The parent directories do not exist either; creating the first key has to make them.
  const std::string path = directory / "etc/brindvel/registry.reg";
  LinuxRegistry registry(path);
  EXPECT_FALSE(registry.KeyExists(kSettingsKey));
  EXPECT_FALSE(registry.ReadValue(kSettingsKey, "port"));
  // WriteValue does not create a missing key but returns false, so the order is CreateKey first.
  EXPECT_FALSE(registry.WriteValue(kSettingsKey, "port", {reg::kDword, "1234"}));  // key not there

  ASSERT_TRUE(registry.CreateKey(kSettingsKey));
  // Number values are held as four bytes, lowest first: e0 04 00 00 is 0x4e0, or 1248, which the
  // file shows as dword:000004e0. The length is given because the data contains nulls.
  ASSERT_TRUE(
      registry.WriteValue(kSettingsKey, "port", {reg::kDword, std::string("\xe0\x04\0\0", 4)}));
  ASSERT_TRUE(registry.WriteValue(kSettingsKey, "password", {reg::kSz, "Plim"}));
  EXPECT_EQ(ReadText(path),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\n"
            "\"port\"=dword:000004e0\n"
            "\"password\"=\"Plim\"\n");
  // Replaced whole: no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory / "etc/brindvel"),
                          std::filesystem::directory_iterator()),
            1);

  // Names compare without case; parents of a key exist.
  EXPECT_TRUE(registry.KeyExists("SOFTWARE\\brindvel"));
  EXPECT_TRUE(registry.KeyExists("software\\brindvel\\params"));
  // Key names match by whole parts, so the beginning of an existing name is not a key.
  EXPECT_FALSE(registry.KeyExists("Software\\Brind"));
  EXPECT_EQ(registry.ReadValue("SOFTWARE\\BRINDVEL\\PARAMS", "PORT")->data,
            std::string("\xe0\x04\0\0", 4));
  // Another spelling of the name must replace the existing value, not add a second one beside it.
  ASSERT_TRUE(registry.WriteValue(kSettingsKey, "PASSWORD", {reg::kSz, "new"}));
  EXPECT_EQ(registry.ReadValue(kSettingsKey, "password")->data, "new");
}

TEST(LinuxRegistry, ReadsChangesMadeOutsideAndDeletesWholeTrees) {
  testing::TempDirectory directory;
  const std::string path = directory / "registry.reg";
  // This file has Windows line ends and keeps the port as text, so the type must come from the
  // file and not from the value's name.
  std::ofstream(path) << "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"
                         "\"port\"=\"1248\"\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Other\\Deeper]\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n";
  LinuxRegistry registry(path);
  EXPECT_EQ(registry.ReadValue(kSettingsKey, "port")->type, reg::kSz);

  // Appended while the registry object is alive, under a key that already has a section further
  // up. The next read must see the new value and treat both sections as one key.
  std::ofstream(path, std::ios::app) << "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"
                                        "\"DebugLevel\"=dword:00000003\r\n";
  EXPECT_EQ(registry.ReadValue(kSettingsKey, "debuglevel")->data, std::string("\3\0\0\0", 4));

  // Takes the key with everything below it, including Other\Deeper, and leaves its neighbour Kept
  // alone.
  EXPECT_TRUE(registry.DeleteKeyTree("software\\brindvel"));
  EXPECT_FALSE(registry.KeyExists("Software\\Brindvel"));
  EXPECT_FALSE(registry.KeyExists("Software\\Brindvel\\Other\\Deeper"));
  EXPECT_TRUE(registry.KeyExists("Software\\Kept"));
  // Nothing is left to delete, which gives false and not an exception.
  EXPECT_FALSE(registry.DeleteKeyTree("Software\\Brindvel"));
}

TEST(LinuxRegistry, AFileThatExistsButCannotBeReadWholeFailsEveryCallNamingFileAndLine) {
  testing::TempDirectory directory;
  const std::string unreadable = directory / "unreadable.reg";
  std::filesystem::create_directory(unreadable);  // a directory cannot be read as the file
  const std::string typo = directory / "typo.reg";
  const std::string typoText =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\n"
      "\"port\"=dword:000004e0\n"
      "\"password\"=\"secret\n";  // the closing quote is missing
  std::ofstream(typo) << typoText;

  const struct {
    std::string path;
    // Text the error message must contain: the path for a file that cannot be read, the line
    // number as well for one that cannot be parsed.
    std::string named;
  } cases[] = {{unreadable, unreadable + ": "}, {typo, "line 5 of the settings file " + typo}};
  for (const auto& c : cases) {
    LinuxRegistry registry(c.path);
    // Never "no settings": that would be the shipped password and port.
    try {
      registry.KeyExists(kSettingsKey);
      // Records the failure without leaving the test, so the other calls and the second file are
      // still checked.
      ADD_FAILURE() << c.path;
    } catch (const SettingsError& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.named), std::string::npos) << failure.what();
    }
    EXPECT_THROW(registry.ReadValue(kSettingsKey, "port"), SettingsError) << c.path;
    // Calls that write must throw too. Going on from an empty registry would replace the user's
    // file with one that holds only the new key.
    EXPECT_THROW(registry.CreateKey(kSettingsKey), SettingsError) << c.path;
    EXPECT_THROW(registry.DeleteKeyTree("Software\\Brindvel"), SettingsError) << c.path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(unreadable));
  // The failed calls must leave the broken file exactly as it was, so that its owner can still
  // mend it.
  EXPECT_EQ(ReadText(typo), typoText);
}

}  // namespace
}  // namespace brindvel
