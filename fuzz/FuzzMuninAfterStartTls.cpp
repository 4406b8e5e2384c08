// A Munin session after "TLS OK", as the Munin port runs it: each line of the input goes through
// the STARTTLS rule of the port's mode (the first byte picks it), inside TLS and after the first
// command, then to the session. Inside TLS no line may start a handshake or close the connection,
// STARTTLS is only ever "not available", and every served reply is a complete Munin reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MuninFuzzSession.h"
#include "munin/StartTls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brindvel::StartTlsStep;
  if (size == 0) return 0;
  const auto mode = static_cast<brindvel::MuninTls>(data[0] % 4);
  const bool certificateSet = (data[0] & 4) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  brindvel::fuzzing::MuninFuzzSession munin;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const StartTlsStep step = brindvel::StartTlsRule(mode, certificateSet, false, true, line);
    switch (step.action) {
      case StartTlsStep::Action::kServe:
        munin.Answer(line);
        break;
      case StartTlsStep::Action::kReply:
        if (step.reply != "# STARTTLS not available\n") std::abort();
        break;
      case StartTlsStep::Action::kStartHandshake:
      case StartTlsStep::Action::kClose:
        std::abort();
    }
  }
  return 0;
}
