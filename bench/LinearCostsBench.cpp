// What a client or a file controls costs time in proportion to its size. Each case runs the way
// the agent worked before (written out here as the baseline) and the way it works now, side by
// side on the same input, and prints both times and their ratio:
//   request 6: 32,000 names against the real process list: one list per name, against one list
//              per request with a hash of the names it holds;
//   plug-in:   a file of 131,000 short keys: every key searched among the keys before it, against
//              a hash of the keys seen;
//   settings:  a .reg file of 131,000 values, the same two ways.
// Options: --names N, --keys N (the sizes), --before-names N (names of the baseline run of
// request 6, whose time is scaled to --names: it walks /proc once per name).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "lib/AsciiCase.h"
#include "lib/IniFile.h"
#include "lib/Trim.h"
#include "platform/linux/LinuxProcessList.h"
#include "platform/linux/LinuxRegFile.h"
#include "query/SystemProbes.h"

namespace {

using namespace brindvel;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* what, int size, double before, double after) {
  std::printf("%-10s %7d  before %9.3f s  after %9.4f s  before/after %8.1fx\n", what, size, before,
              after, after > 0 ? before / after : 0.0);
}

// ---- request 6

std::vector<std::string> ProcessNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("p" + std::to_string(i) + ".exe");
  return names;
}

// The baseline: a new list of the system for every name, searched entry by entry.
int RunningCountOnePerName(ProcessList& processes, const std::vector<std::string>& names) {
  int running = 0;
  for (const std::string& name : names) {
    std::vector<std::string> executables;
    if (!processes.RunningExecutableNames(executables)) continue;
    for (const std::string& executable : executables) {
      if (SameIgnoringAsciiCase(executable, name)) {
        ++running;
        break;
      }
    }
  }
  return running;
}

int RunningCountOneList(ProcessList& processes, const std::vector<std::string>& names) {
  const RunningProcesses running(processes);
  int count = 0;
  for (const std::string& name : names) count += running.Runs(name) ? 1 : 0;
  return count;
}

// ---- plug-in file

// Short distinct key names: base 36, four or fewer characters.
std::string ShortName(int i) {
  std::string name;
  do {
    name += "0123456789abcdefghijklmnopqrstuvwxyz"[i % 36];
    i /= 36;
  } while (i > 0);
  return name;
}

std::string PluginText(int keys) {
  std::string text = "[PerfData]\n";
  for (int i = 0; i < keys; ++i) text += ShortName(i) + "=1\n";
  return text;
}

// The baseline of both files: the name of each line that has one (nameOf gives it, or an empty
// view), searched among the names before it.
std::size_t NamesSearchingThoseBefore(std::string_view text,
                                      std::string_view (*nameOf)(std::string_view line)) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view name = nameOf(text.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const std::string& seen : names) known = known || SameIgnoringAsciiCase(seen, name);
    if (!known) names.emplace_back(name);
  }
  return names.size();
}

std::string_view IniKeyOf(std::string_view line) {
  line = Trim(line);
  const std::size_t equals = line.find('=');
  if (line.empty() || line.front() == '[' || equals == std::string_view::npos) return {};
  return Trim(line.substr(0, equals));
}

// ---- settings file

std::string RegText(int values) {
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n";
  for (int i = 0; i < values; ++i) text += "\"" + ShortName(i) + "\"=dword:1\n";
  return text;
}

std::string_view RegValueNameOf(std::string_view line) {
  if (line.empty() || line.front() != '"') return {};
  return line.substr(1, line.find('"', 1) - 1);
}

}  // namespace

int main(int argc, char** argv) {
  int names = 32000;
  int beforeNames = 32000;
  int keys = 131000;
  bench::ReadOptions(argc, argv,
                     {{"--names", &names}, {"--before-names", &beforeNames}, {"--keys", &keys}});

  LinuxProcessList processes;
  const std::vector<std::string> asked = ProcessNames(names);
  const std::vector<std::string> askedBefore = ProcessNames(beforeNames);
  int found = 0;
  const double before = Seconds([&] { found += RunningCountOnePerName(processes, askedBefore); });
  const double after = Seconds([&] { found += RunningCountOneList(processes, asked); });
  Print("request 6", names, before * names / beforeNames, after);

  const std::string plugin = PluginText(keys);
  std::size_t parsed = 0;
  const double iniBefore = Seconds([&] { parsed += NamesSearchingThoseBefore(plugin, IniKeyOf); });
  const double iniAfter =
      Seconds([&] { parsed += IniFile::Parse(plugin).Keys("PerfData").size(); });
  Print("plug-in", keys, iniBefore, iniAfter);

  const std::string reg = RegText(keys);
  const double regBefore =
      Seconds([&] { parsed += NamesSearchingThoseBefore(reg, RegValueNameOf); });
  const double regAfter = Seconds([&] { parsed += ParseRegFile(reg).keys.at(0).values.size(); });
  Print("settings", keys, regBefore, regAfter);
  std::printf("(plug-in file %zu bytes; %d names found, %zu keys read)\n", plugin.size(), found,
              parsed);
  return parsed == 4 * static_cast<std::size_t>(keys) ? 0 : 1;
}
