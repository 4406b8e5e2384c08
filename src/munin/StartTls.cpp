/*
 * Decides what a command line means for TLS before it is served. StartTlsRule makes the decision
 * from the mode and the connection's state, and MuninStartTls wraps it as the line server's rule.
 */
#include "munin/StartTls.h"

#include "lib/AsciiCase.h"

namespace brindvel {
namespace {

constexpr std::string_view kTlsOk = "TLS OK\n";
constexpr std::string_view kRequired = "# I require TLS. Closing.\n";
constexpr std::string_view kNotAvailable = "# STARTTLS not available\n";

// "STARTTLS" in any case, with blanks (and a telnet's carriage return) after it.
bool IsStartTls(std::string_view line) {
  constexpr std::string_view kCommand = "starttls";
  if (line.size() < kCommand.size() ||
      !SameIgnoringAsciiCase(line.substr(0, kCommand.size()), kCommand)) {
    return false;
  }
  // "STARTTLS \r" passes, while "starttlsx" and "starttls now" do not.
  return line.find_first_not_of(" \t\r", kCommand.size()) == std::string_view::npos;
}

}  // namespace

StartTlsStep StartTlsRule(MuninTls mode, bool certificateSet, bool firstCommand, bool tlsOn,
                          std::string_view line) {
  const bool required = mode == MuninTls::kEnabled || mode == MuninTls::kParanoid;
  const bool offered = required || (mode == MuninTls::kAuto && certificateSet);
  const bool startTls = IsStartTls(line);
  // Comes before the serving step, so a mode that requires TLS serves no command in plain text.
  // Once TLS is on, commands pass to the next line.
  if (required && !tlsOn && !startTls) return {StartTlsStep::Action::kClose, kRequired};
  if (!startTls) return {StartTlsStep::Action::kServe, {}};
  // A second STARTTLS inside TLS, or one after another command, falls through to kNotAvailable, as
  // does kAuto without a certificate.
  if (offered && firstCommand && !tlsOn) return {StartTlsStep::Action::kStartHandshake, kTlsOk};
  return {StartTlsStep::Action::kReply, kNotAvailable};
}

LineServer::TlsRule MuninStartTls(MuninTls mode, bool certificateSet) {
  return [mode, certificateSet](std::string_view line, bool firstLine,
                                bool inTls) -> std::optional<LineServer::Reply> {
    const StartTlsStep step = StartTlsRule(mode, certificateSet, firstLine, inTls, line);
    // No reply tells the line server to treat the line as a command.
    if (step.action == StartTlsStep::Action::kServe) return std::nullopt;
    return LineServer::Reply{std::string(step.reply), step.action == StartTlsStep::Action::kClose,
                             step.action == StartTlsStep::Action::kStartHandshake};
  };
}

}  // namespace brindvel
