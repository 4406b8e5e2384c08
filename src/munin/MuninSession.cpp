#include "lib/ComputerName.h"
#include "service/Brindvel.h"

// Placeholder until the Munin commands land: the greeting, and "quit" closes.
namespace brindvel {
void TBrindvel::MuninSocketConnect(LineConnection& connection) {
  connection.WriteLine("# munin node at " + LocalComputerName(FPlatform.systemInfo));
}
void TBrindvel::MuninSocketExecute(LineConnection& connection) {
  if (connection.ReadLine() == "quit") connection.Disconnect();
}
std::string TBrindvel::HandleMuninCommand(const std::string&) {
  return {};
}
}  // namespace brindvel
