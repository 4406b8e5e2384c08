#include <gtest/gtest.h>

#include "munin/StartTls.h"

namespace brindvel {
namespace {

using Action = StartTlsStep::Action;

TEST(MuninStartTls, AnswersAsMuninNodeDoesInEveryMode) {
  struct Case {
    MuninTls mode;
    bool certificateSet;
    bool firstCommand;
    bool tlsOn;
    const char* line;
    Action action;
    std::string_view reply;
  };
  constexpr std::string_view kOk = "TLS OK\n";
  constexpr std::string_view kRequired = "# I require TLS. Closing.\n";
  constexpr std::string_view kNotAvailable = "# STARTTLS not available\n";
  const Case cases[] = {
      // Without TLS no client that does not send STARTTLS sees a change, and one that does gets
      // an answer instead of waiting.
      {MuninTls::kDisabled, true, true, false, "list", Action::kServe, {}},
      {MuninTls::kDisabled, true, true, false, "STARTTLS", Action::kReply, kNotAvailable},
      {MuninTls::kAuto, false, true, false, "STARTTLS", Action::kReply, kNotAvailable},
      // auto with a certificate: offered, not required.
      {MuninTls::kAuto, true, true, false, "STARTTLS", Action::kStartHandshake, kOk},
      {MuninTls::kAuto, true, true, false, "cap multigraph", Action::kServe, {}},
      {MuninTls::kAuto, true, false, false, "starttls", Action::kReply, kNotAvailable},
      // Required: only STARTTLS first; after it, the commands as usual, and no second STARTTLS.
      {MuninTls::kEnabled, true, true, false, "starttls \r", Action::kStartHandshake, kOk},
      {MuninTls::kEnabled, true, true, false, "list", Action::kClose, kRequired},
      {MuninTls::kParanoid, true, true, false, "STARTTLSX", Action::kClose, kRequired},
      {MuninTls::kParanoid, true, false, true, "fetch cpu", Action::kServe, {}},
      {MuninTls::kParanoid, true, false, true, "STARTTLS", Action::kReply, kNotAvailable},
  };
  for (const Case& c : cases) {
    const auto step = StartTlsRule(c.mode, c.certificateSet, c.firstCommand, c.tlsOn, c.line);
    const int index = static_cast<int>(&c - cases);
    EXPECT_EQ(step.action, c.action) << index << " " << c.line;
    EXPECT_EQ(step.reply, c.reply) << index << " " << c.line;
  }
}

}  // namespace
}  // namespace brindvel
