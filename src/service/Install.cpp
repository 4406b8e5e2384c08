#include <stdexcept>

#include "BuildInfo.h"
#include "eventlog/LogEvent.h"
#include "lib/SettingNames.h"
#include "service/Brindvel.h"

namespace brindvel {

void TBrindvel::ServiceAfterInstall() {
  Registry& registry = FPlatform.registry;
  try {
    // Existing settings are kept as they are, also when values are missing. New ones admit only
    // the local host until an administrator names the monitoring servers.
    if (!registry.KeyExists(kSettingsKey)) {
      if (!registry.CreateKey(kSettingsKey) ||
          !registry.WriteValue(kSettingsKey, kPortValue,
                               RegistryValue::Dword(kDefaultRequestPort)) ||
          !registry.WriteValue(kSettingsKey, kPasswordValue, {reg::kSz, build::kDefaultPassword}) ||
          !registry.WriteValue(kSettingsKey, kAllowedHostsValue, {reg::kSz, kLocalHostOnly})) {
        throw std::runtime_error("Cannot write the settings");
      }
    }
    LogEvent("Brindvel installed", kSeverityInformation);
  } catch (...) {
    LogEvent("Brindvel installation failed", kSeverityError);
  }
}

void TBrindvel::ServiceAfterUninstall() {
  Registry& registry = FPlatform.registry;
  // A failed deletion is silent; without the settings key nothing is touched.
  if (registry.KeyExists(kSettingsKey)) {
    registry.DeleteKeyTree(kSettingsKey);
    registry.DeleteKeyTree(kProductKey);
  }
  LogEvent("Brindvel has been uninstalled", kSeverityInformation);
}

}  // namespace brindvel
