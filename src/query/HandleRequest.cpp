#include <algorithm>
#include <exception>
#include <stdexcept>

#include "lib/IntegerField.h"
#include "lib/LogEvent.h"
#include "query/RequestTexts.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

constexpr std::int32_t kSamplesPerMinute = 12;
constexpr std::int32_t kMinutesOfWholeHistory = 1440;

// The field a request reads; a request without it is malformed.
const std::string& Field(const TFieldList& fields, std::size_t index) {
  if (index >= fields.size()) {
    throw std::out_of_range("Field " + std::to_string(index) + " is missing from the request");
  }
  return fields[index];
}

// Byte-for-byte equality of the whole texts, taking as long wherever the first difference lies.
bool SameSecret(const std::string& given, const std::string& expected) {
  const std::size_t length = std::max(given.size(), expected.size());
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

}  // namespace

void TBrindvel::LogFailure(const std::string& message) {
  try {
    LogEvent(message, kSeverityError);
  } catch (...) {
    // The reply still tells the checker; there is nowhere else to report.
  }
}

std::string TBrindvel::HandleRequest(const std::string& request) {
  const TFieldList fields = SplitFields(request, '&');
  try {
    if (!SameSecret(fields[0], FPassword)) return texts::kWrongPassword;
    switch (IntegerFieldOr(Field(fields, 1), 0)) {
      case 1:
        return FileVersionText();
      case 2: {
        const std::int32_t minutes = IntegerFieldOr(Field(fields, 2), 60);
        // No minutes count no samples; a product with a large negative number of minutes would
        // overflow and could come out as a positive count.
        const std::int32_t count = minutes >= kMinutesOfWholeHistory ? kCpuHistorySlots
                                   : minutes <= 0                    ? 0
                                                                     : minutes * kSamplesPerMinute;
        const std::int32_t mean = FCpuHistory.load()->Average(count);
        return mean < 0 ? "0" : std::to_string(mean);
      }
      case 3:
        return std::to_string(FUptime);
      case 4:
        return QueryDriveSpace(Field(fields, 2));
      case 5:
        return CheckServices(fields);
      case 6:
        return CheckProcesses(fields);
      case 7:
        return std::to_string(FCommitLimit) + "&" + std::to_string(FCommittedBytes);
      case 8:
        return QueryCounterValue(Field(fields, 2));
      case 9:
        return QueryFileAge(Field(fields, 2));
      case 10:
        return ListInstances(Field(fields, 2));
      default:
        return texts::kUnknownRequest;
    }
  } catch (const std::exception& failure) {
    LogFailure(failure.what());
  } catch (...) {
    LogFailure("Unknown failure while handling a request");
  }
  // The password field is not echoed.
  const std::size_t firstSeparator = request.find('&');
  return texts::kInternalError +
         (firstSeparator == std::string::npos ? std::string() : request.substr(firstSeparator + 1));
}

}  // namespace brindvel
