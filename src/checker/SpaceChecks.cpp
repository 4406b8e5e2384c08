// USEDDISKSPACE and MEMUSE: requests 4 and 7, a free or used amount of a total.
#include "checker/Checks.h"
#include "protocol/RequestNumbers.h"

namespace brindvel::checker {
namespace {

// 2 to the power 30. It scales printed amounts only; percentages are formed from the unscaled
// numbers.
constexpr double kGigabyte = 1073741824;
// check_nt's divisor for megabytes, kept so that its numbers stay the same.
constexpr double kMemoryMegabyte = 1048567;

// A threshold in percent of the total, figured in single precision as check_nt figures it.
double ShareOf(unsigned long percent, double total) {
  // 70 becomes 0.7f, slightly under 0.7, which still prints as 70.00 for a total of 100 Gb. The
  // result goes into performance data only, so this rounding cannot change a check's state.
  return static_cast<double>(static_cast<float>(percent) / 100.0f) * total;
}

// Accepts exactly two whole numbers and throws with the full reply otherwise. Ranges are left to
// the callers, which must rule out a zero total before they divide by it.
std::pair<double, double> TwoNumbers(const std::string& reply) {
  const std::vector<std::string> fields = ReplyFields(reply);
  if (fields.size() != 2) throw Unexpected(reply);
  const auto first = WholeNumber(fields[0]);
  const auto second = WholeNumber(fields[1]);
  if (!first || !second) throw Unexpected(reply);
  return {static_cast<double>(*first), static_cast<double>(*second)};
}

}  // namespace

CheckResult CheckUsedDiskSpace(const CheckContext& context) {
  const auto& drive = context.options.params;
  if (!drive) return {State::kUnknown, "missing -l parameters", ""};
  // Just the letter is accepted: "C" passes, "C:" does not, because the colon and backslash are
  // added when the text is built.
  if (drive->size() != 1) return {State::kUnknown, "wrong -l argument", ""};

  const std::string reply = context.Ask(kDriveSpace, {*drive});
  const auto [free, total] = TwoNumbers(reply);
  // A positive total keeps the divisions below defined, and free within 0 to total keeps both
  // percentages within 0 to 100.
  if (!(total > 0 && free >= 0 && free <= total)) {
    throw Failure(State::kUnknown, reply + " (the agent cannot read drive " + *drive +
                                       ": no such drive, no medium, or not served)");
  }
  // The 0 for a missing threshold serves the performance data, which then shows 0.00 in that
  // place; the state is judged separately at the end.
  const unsigned long warn = context.options.warning.value_or(0);
  const unsigned long crit = context.options.critical.value_or(0);
  const double used = total - free;
  const double percentUsed = used / total * 100;
  CheckResult result;
  // With 100 Gb in total, 25 Gb free, -w 70 and -c 90, this prints used 75.00 Gb (75%) and free
  // 25.00 Gb (25%); the data reads 75.00Gb;70.00;90.00;0.00;100.00.
  result.text = *drive + ":\\ - total: " + Printed("%.2f", total / kGigabyte) +
                " Gb - used: " + Printed("%.2f", used / kGigabyte) + " Gb (" +
                Printed("%.0f", percentUsed) + "%) - free " + Printed("%.2f", free / kGigabyte) +
                " Gb (" + Printed("%.0f", free / total * 100) + "%)";
  result.perfdata = "'" + *drive + ":\\ Used Space'=" + Printed("%.2f", used / kGigabyte) + "Gb;" +
                    Printed("%.2f", ShareOf(warn, total) / kGigabyte) + ";" +
                    Printed("%.2f", ShareOf(crit, total) / kGigabyte) + ";0.00;" +
                    Printed("%.2f", total / kGigabyte);
  // The unrounded percentage is compared: 89.6 is printed as 90% but does not reach a threshold of
  // 90.
  result.state = context.GivenThresholds().AtOrAbove(percentUsed);
  return result;
}

CheckResult CheckMemUse(const CheckContext& context) {
  const std::string reply = context.Ask(kMemoryCommit);
  // The total comes first here, while the disk reply has it second; swapping the names would
  // invert the percentage.
  const auto [limit, committed] = TwoNumbers(reply);
  // The limit divides both percentages, so zero must stop here.
  if (!(limit > 0 && committed >= 0)) {
    throw Failure(State::kUnknown, reply + " (the agent has no memory reading yet)");
  }
  const unsigned long warn = context.options.warning.value_or(0);
  const unsigned long crit = context.options.critical.value_or(0);
  const double percentUsed = committed / limit * 100;
  CheckResult result;
  result.text = "Memory usage: total:" + Printed("%.2f", limit / kMemoryMegabyte) +
                " MB - used: " + Printed("%.2f", committed / kMemoryMegabyte) + " MB (" +
                Printed("%.0f", percentUsed) +
                "%) - free: " + Printed("%.2f", (limit - committed) / kMemoryMegabyte) + " MB (" +
                Printed("%.0f", (limit - committed) / limit * 100) + "%)";
  // Value, thresholds and maximum share one divisor, so a graph can compare them directly.
  result.perfdata = "'Memory usage'=" + Printed("%.2f", committed / kMemoryMegabyte) + "MB;" +
                    Printed("%.2f", ShareOf(warn, limit) / kMemoryMegabyte) + ";" +
                    Printed("%.2f", ShareOf(crit, limit) / kMemoryMegabyte) + ";0.00;" +
                    Printed("%.2f", limit / kMemoryMegabyte);
  result.state = context.GivenThresholds().AtOrAbove(percentUsed);
  return result;
}

}  // namespace brindvel::checker
