// The package's inbound firewall rule, through the Windows Firewall COM API (no program is run,
// no command line is composed). Deferred custom actions of the MSI; each reads its
// CustomActionData, which the package fills from its properties:
//   AddFirewallRule     "PORTS;PROGRAM": PORTS is a comma-separated list of port numbers
//   RemoveFirewallRule  anything (the rule is found by its name)
#include <windows.h>
// After windows.h, whose types they use.
#include <msiquery.h>
// The firewall's class and interface identifiers are defined here: no library carries them.
#include <initguid.h>
#include <netfw.h>

#include <string>

#include "CustomActionData.h"

namespace {

constexpr const wchar_t* kRuleName = L"Brindvel";
constexpr const wchar_t* kRuleDescription = L"Monitoring requests, Munin and metrics of Brindvel";
// Never more than one rule of that name is left, however many earlier installs added.
constexpr int kMostRemovals = 16;

// A list such as "1248,4949,9248": port numbers from 1 to 65535, nothing else.
bool IsPortList(const std::wstring& ports) {
  std::size_t start = 0;
  while (start <= ports.size()) {
    const std::size_t end =
        ports.find(L',', start) == std::wstring::npos ? ports.size() : ports.find(L',', start);
    const std::wstring port = ports.substr(start, end - start);
    if (port.empty() || port.size() > 5) return false;
    unsigned long number = 0;
    for (const wchar_t digit : port) {
      if (digit < L'0' || digit > L'9') return false;
      number = number * 10 + static_cast<unsigned long>(digit - L'0');
    }
    if (number < 1 || number > 65535) return false;
    start = end + 1;
  }
  return true;
}

class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : FText(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(FText); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return FText; }

 private:
  BSTR FText;
};

template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (FPointer != nullptr) FPointer->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  Interface** out() { return &FPointer; }
  Interface* get() const { return FPointer; }
  Interface* operator->() const { return FPointer; }

 private:
  Interface* FPointer = nullptr;
};

// COM for the custom action's thread: initialised here, released at the end of the action.
class ComApartment {
 public:
  ComApartment() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // Another mode already set on this thread serves as well.
  bool Ready() const { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE; }

 private:
  HRESULT FResult;
};

HRESULT OpenRules(ComPointer<INetFwRules>& rules) {
  ComPointer<INetFwPolicy2> policy;
  const HRESULT created =
      CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                       reinterpret_cast<void**>(policy.out()));
  if (FAILED(created)) return created;
  return policy->get_Rules(rules.out());
}

void RemoveRules(INetFwRules* rules) {
  const Bstr name(kRuleName);
  for (int i = 0; i < kMostRemovals; ++i) {
    ComPointer<INetFwRule> existing;
    if (FAILED(rules->Item(name.get(), existing.out()))) return;
    if (FAILED(rules->Remove(name.get()))) return;
  }
}

HRESULT AddRule(INetFwRules* rules, const std::wstring& ports, const std::wstring& program) {
  ComPointer<INetFwRule> rule;
  HRESULT result = CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                                    reinterpret_cast<void**>(rule.out()));
  if (FAILED(result)) return result;
  const Bstr name(kRuleName), description(kRuleDescription), grouping(kRuleName), localPorts(ports),
      application(program);
  // In this order (a braced list is evaluated left to right): the protocol before the ports,
  // which a rule of any protocol refuses.
  for (const HRESULT step :
       {rule->put_Name(name.get()), rule->put_Description(description.get()),
        rule->put_Grouping(grouping.get()), rule->put_Protocol(NET_FW_IP_PROTOCOL_TCP),
        rule->put_LocalPorts(localPorts.get()), rule->put_ApplicationName(application.get()),
        rule->put_Direction(NET_FW_RULE_DIR_IN), rule->put_Action(NET_FW_ACTION_ALLOW),
        rule->put_Profiles(NET_FW_PROFILE2_ALL), rule->put_Enabled(VARIANT_TRUE)}) {
    if (FAILED(step)) return step;
  }
  RemoveRules(rules);
  return rules->Add(rule.get());
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall AddFirewallRule(MSIHANDLE install) {
  const std::wstring data = CustomActionData(install);
  const std::size_t separator = data.find(L';');
  if (separator == std::wstring::npos) return ERROR_INSTALL_FAILURE;
  const std::wstring ports = data.substr(0, separator);
  const std::wstring program = data.substr(separator + 1);
  if (!IsPortList(ports) || program.empty()) return ERROR_INSTALL_FAILURE;
  ComApartment apartment;
  if (!apartment.Ready()) return ERROR_INSTALL_FAILURE;
  ComPointer<INetFwRules> rules;
  if (FAILED(OpenRules(rules))) return ERROR_INSTALL_FAILURE;
  return SUCCEEDED(AddRule(rules.get(), ports, program)) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveFirewallRule(MSIHANDLE) {
  // A removal goes on whatever happens here: a rule that cannot be removed stays.
  ComApartment apartment;
  if (!apartment.Ready()) return ERROR_SUCCESS;
  ComPointer<INetFwRules> rules;
  if (SUCCEEDED(OpenRules(rules))) RemoveRules(rules.get());
  return ERROR_SUCCESS;
}
