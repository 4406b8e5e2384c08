#include "platform/win32/Win32CounterLibrary.h"

#include <pdh.h>
#include <windows.h>

namespace brindvel {
namespace {

PDH_HQUERY QueryOf(PdhQueryHandle query) {
  return reinterpret_cast<PDH_HQUERY>(query);
}

// Wine's pdh.dll enumerates no items (PdhEnumObjectItemsA answers PDH_NOT_IMPLEMENTED) and has
// PdhEnumObjectsA only as a stub that ends the process when called: where items cannot be
// enumerated, nothing is cached and nothing is refreshed.
bool EnumeratesItems() {
  static const bool enumerates = [] {
    DWORD counterLength = 0;
    DWORD instanceLength = 0;
    return static_cast<PdhStatus>(PdhEnumObjectItemsA(nullptr, nullptr, "", nullptr, &counterLength,
                                                      nullptr, &instanceLength, PERF_DETAIL_WIZARD,
                                                      0)) != pdh::kNotImplemented;
  }();
  return enumerates;
}

}  // namespace

PdhStatus Win32CounterLibrary::OpenQuery(PdhQueryHandle& query) {
  // Starts null, so a failed open that writes nothing hands back a null handle and not the
  // caller's old value. AddCounter does the same.
  PDH_HQUERY opened = nullptr;
  const PDH_STATUS status = PdhOpenQueryA(nullptr, 0, &opened);
  query = reinterpret_cast<PdhQueryHandle>(opened);
  return static_cast<PdhStatus>(status);
}

PdhStatus Win32CounterLibrary::AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                                          PdhCounterHandle& counter) {
  PDH_HCOUNTER added = nullptr;
  const PDH_STATUS status = PdhAddCounterA(QueryOf(query), fullCounterPath.c_str(), 0, &added);
  counter = reinterpret_cast<PdhCounterHandle>(added);
  return static_cast<PdhStatus>(status);
}

PdhStatus Win32CounterLibrary::CollectQueryData(PdhQueryHandle query) {
  return static_cast<PdhStatus>(PdhCollectQueryData(QueryOf(query)));
}

PdhStatus Win32CounterLibrary::GetFormattedCounterValue(PdhCounterHandle counter,
                                                        std::uint32_t format,
                                                        PdhCounterValue& value) {
  // A call that fails may write nothing (a counter that was never added has no handle), so the
  // record starts invalid, and a failed call never leaves a valid status behind.
  PDH_FMT_COUNTERVALUE record{};
  record.CStatus = pdh::kCStatusInvalidData;
  const PDH_STATUS status = PdhGetFormattedCounterValue(reinterpret_cast<PDH_HCOUNTER>(counter),
                                                        format, nullptr, &record);
  value = PdhCounterValue{};
  value.CStatus = record.CStatus;
  // The record keeps its values in a union, so just the member that the format filled may be read.
  // Every format other than kFmtDouble is read as the large integer.
  if (format == pdh::kFmtDouble) {
    value.doubleValue = record.doubleValue;
  } else {
    value.largeValue = record.largeValue;
  }
  // Covers a call that failed after writing a valid status into the record; the number that came
  // with it is discarded too.
  if (status != ERROR_SUCCESS && IsValidData(value)) value = PdhCounterValue{};
  return static_cast<PdhStatus>(status);
}

PdhStatus Win32CounterLibrary::CloseQuery(PdhQueryHandle query) {
  return static_cast<PdhStatus>(PdhCloseQuery(QueryOf(query)));
}

PdhStatus Win32CounterLibrary::EnumObjectItems(const std::string& objectName, char* counterList,
                                               std::uint32_t& counterListLength, char* instanceList,
                                               std::uint32_t& instanceListLength,
                                               std::uint32_t detailLevel, std::uint32_t flags) {
  // DWORD is a different type from std::uint32_t, so the lengths pass through locals.
  DWORD counterLength = counterListLength;
  DWORD instanceLength = instanceListLength;
  const PDH_STATUS status =
      PdhEnumObjectItemsA(nullptr, nullptr, objectName.c_str(), counterList, &counterLength,
                          instanceList, &instanceLength, detailLevel, flags);
  // Copied back whatever the status, because a call with buffers that are too small reports the
  // needed sizes here, and the caller allocates from them before calling again.
  counterListLength = counterLength;
  instanceListLength = instanceLength;
  return static_cast<PdhStatus>(status);
}

// PdhEnumObjectItems answers from the object list of the last PdhEnumObjects or
// PdhEnumObjectItems call; PdhEnumObjects with bRefresh TRUE reads the system's objects again
// (the whole performance data of the computer, so it costs what a collect of every object does).
// A sizing call (no buffer, length 0) refreshes and answers PDH_MORE_DATA.
PdhStatus Win32CounterLibrary::RefreshObjects() {
  if (!EnumeratesItems()) return pdh::kNotImplemented;
  DWORD length = 0;
  const auto status = static_cast<PdhStatus>(
      PdhEnumObjectsA(nullptr, nullptr, nullptr, &length, PERF_DETAIL_WIZARD, TRUE));
  return status == pdh::kMoreData ? pdh::kSuccess : status;
}

EnglishNameFallback::AddCall Win32CounterLibrary::EnglishAddition() {
  using AddEnglishCounter = PDH_STATUS(WINAPI*)(PDH_HQUERY, LPCSTR, DWORD_PTR, PDH_HCOUNTER*);
  // Finds the library just if it is already loaded, and takes no reference to it. The returned
  // function is therefore valid for as long as pdh.dll stays loaded.
  const HMODULE library = GetModuleHandleA("pdh.dll");
  if (library == nullptr) return {};
  const FARPROC found = GetProcAddress(library, "PdhAddEnglishCounterA");
  if (found == nullptr) return {};
  // FARPROC is a placeholder type: through void (*)() the cast names the real signature.
  const auto addEnglish = reinterpret_cast<AddEnglishCounter>(reinterpret_cast<void (*)()>(found));
  // The function pointer is captured by value, so the callable can outlive this method.
  return [addEnglish](PdhQueryHandle query, const std::string& fullCounterPath,
                      PdhCounterHandle& counter) {
    PDH_HCOUNTER added = nullptr;
    const PDH_STATUS status = addEnglish(QueryOf(query), fullCounterPath.c_str(), 0, &added);
    counter = reinterpret_cast<PdhCounterHandle>(added);
    return static_cast<PdhStatus>(status);
  };
}

}  // namespace brindvel
