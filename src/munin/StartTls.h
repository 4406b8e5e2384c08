#pragma once

#include <string_view>

#include "net/LineServer.h"
#include "net/TlsSettings.h"

namespace brindvel {

// What the Munin port does with a command line before serving it, as munin-node and the Munin
// master handle STARTTLS: the master sends it as its first command, the node answers "TLS OK" and
// the handshake starts, the node being the TLS server; no second greeting follows.
struct StartTlsStep {
  enum class Action {
    kServe,           // not a STARTTLS matter: serve the line as a command
    kReply,           // write the reply and go on in the same state
    kStartHandshake,  // write the reply, then the TLS handshake as the server
    kClose,           // write the reply, then close
  };
  Action action;
  std::string_view reply;
};

// The step for a line (without its line feed). certificateSet: TlsCertificate is set;
// firstCommand: no command came before on the connection; tlsOn: the connection is in TLS.
// STARTTLS is accepted only as the first command when the mode offers it; else it is answered
// "# STARTTLS not available", so that no master waits. A mode that requires TLS closes a
// connection whose first command is another one.
StartTlsStep StartTlsRule(MuninTls mode, bool certificateSet, bool firstCommand, bool tlsOn,
                          std::string_view line);

// The Munin port's rule for its line server: the step above for each line.
LineServer::TlsRule MuninStartTls(MuninTls mode, bool certificateSet);

}  // namespace brindvel
