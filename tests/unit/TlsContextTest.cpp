/*
 * Checks TLS from the words in the settings to a running service. The mode names are parsed first,
 * then MakeTlsContexts turns modes and file paths into one context per port or a SettingsError
 * naming the value at fault. Real handshakes on loopback show whether a context demands a client
 * certificate. The last tests start the service with settings in a fake registry and read the
 * outcome from its event log. The certificate files must exist before the run, with the remaining
 * lifetimes the tests expect.
 */
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <optional>

#include "ServiceFixture.h"
#include "TestCertificates.h"
#include "lib/SettingsError.h"
#include "net/TlsContext.h"
#include "shared/Telemetry.h"

namespace brindvel::testing {
namespace {

std::string Certificate(const std::string& name) {
  // No separator is added, so the prefix is used exactly as TestCertificates() returns it.
  return TestCertificates() + name;
}

TlsFiles NodeFiles() {
  return {Certificate("node.pem"), Certificate("node.key"), Certificate("ca.pem")};
}

TEST(TlsModes, AreReadWithoutRegardToCaseAndAnUnknownOneIsNamed) {
  EXPECT_EQ(ParseMuninTls(""), MuninTls::kDisabled);
  EXPECT_EQ(ParseMuninTls("Auto"), MuninTls::kAuto);
  EXPECT_EQ(ParseMuninTls("enabled"), MuninTls::kEnabled);
  EXPECT_EQ(ParseMuninTls("PARANOID"), MuninTls::kParanoid);
  EXPECT_EQ(ParseMetricsTls(""), MetricsTls::kOff);
  EXPECT_EQ(ParseMetricsTls("On"), MetricsTls::kOn);
  EXPECT_EQ(ParseMetricsTls("verify"), MetricsTls::kVerify);
  EXPECT_EQ(ParseRequestTls(""), RequestTls::kOff);
  EXPECT_EQ(ParseRequestTls("ON"), RequestTls::kOn);
  EXPECT_EQ(ParseRequestTls("Verify"), RequestTls::kVerify);
  try {
    ParseMuninTls("yes");
    // A call that returns reaches FAIL(), so only a SettingsError lets the test go on to the
    // message, which must list every accepted word.
    FAIL();
  } catch (const SettingsError& failure) {
    EXPECT_STREQ(failure.what(), "MuninTls 'yes' is not one of disabled, auto, enabled, paranoid");
  }
  EXPECT_THROW(ParseMetricsTls("https"), SettingsError);
  // A word that is valid for one port is not valid for all: paranoid belongs to MuninTls alone.
  EXPECT_THROW(ParseRequestTls("paranoid"), SettingsError);
}

TEST(TlsContexts, AreMadeForThePortsWhoseModeAsksForThem) {
  struct Case {
    MuninTls munin;
    MetricsTls metrics;
    bool certificateSet;
    bool muninContext;
    bool metricsContext;
    // Rows that give only five values take these defaults: request TLS off and no request context
    // expected.
    RequestTls request = RequestTls::kOff;
    bool requestContext = false;
  };
  const Case cases[] = {
      {MuninTls::kDisabled, MetricsTls::kOff, true, false, false},
      // Without a certificate, auto is as disabled.
      {MuninTls::kAuto, MetricsTls::kOff, false, false, false},
      {MuninTls::kAuto, MetricsTls::kOff, true, true, false},
      {MuninTls::kEnabled, MetricsTls::kOff, true, true, false},
      {MuninTls::kParanoid, MetricsTls::kVerify, true, true, true},
      {MuninTls::kDisabled, MetricsTls::kOn, true, false, true},
      {MuninTls::kDisabled, MetricsTls::kOff, true, false, false, RequestTls::kOn, true},
      {MuninTls::kDisabled, MetricsTls::kOn, true, false, true, RequestTls::kVerify, true},
  };
  for (const Case& c : cases) {
    TlsSettings settings{c.certificateSet ? NodeFiles() : TlsFiles{}, c.munin, c.metrics,
                         c.request};
    const TlsContexts contexts = MakeTlsContexts(settings);
    // Works because c is a reference into the array; with a copy the subtraction would be
    // meaningless.
    const int index = static_cast<int>(&c - cases);
    EXPECT_EQ(contexts.munin != nullptr, c.muninContext) << index;
    EXPECT_EQ(contexts.metrics != nullptr, c.metricsContext) << index;
    EXPECT_EQ(contexts.request != nullptr, c.requestContext) << index;
    // The expiry is present exactly when at least one context was made. In the first row a
    // certificate is set but every mode is off, so there is none.
    EXPECT_EQ(contexts.certificateExpiry.has_value(),
              c.muninContext || c.metricsContext || c.requestContext)
        << index;
  }
}

TEST(TlsContexts, FailWithTheValueAndTheReasonNamed) {
  struct Case {
    const char* name;
    TlsSettings settings;
    std::string message;
  };
  const std::string missing = Certificate("missing.pem");
  const std::string notPem = BRINDVEL_CERTIFICATE_SCRIPT;
  // Each row breaks one requirement. Auto counts as disabled only when no certificate is named: a
  // path that is set but missing is an error even in that mode. A certificate without a key is
  // reported against TlsCertificate, not TlsPrivateKey.
  const Case cases[] = {
      {"enabled without a certificate",
       {{}, MuninTls::kEnabled, MetricsTls::kOff},
       "MuninTls 'enabled' needs TlsCertificate"},
      {"paranoid without a CA",
       {{Certificate("node.pem"), Certificate("node.key"), ""},
        MuninTls::kParanoid,
        MetricsTls::kOff},
       "MuninTls 'paranoid' needs TlsCaCertificate"},
      {"verify without a CA",
       {{Certificate("node.pem"), Certificate("node.key"), ""},
        MuninTls::kDisabled,
        MetricsTls::kVerify},
       "MetricsTls 'verify' needs TlsCaCertificate"},
      {"request verify without a CA",
       {{Certificate("node.pem"), Certificate("node.key"), ""},
        MuninTls::kDisabled,
        MetricsTls::kOff,
        RequestTls::kVerify},
       "RequestTls 'verify' needs TlsCaCertificate"},
      {"request on without a certificate",
       {{}, MuninTls::kDisabled, MetricsTls::kOff, RequestTls::kOn},
       "RequestTls 'on' needs TlsCertificate"},
      {"a missing certificate",
       {{missing, "", ""}, MuninTls::kAuto, MetricsTls::kOff},
       "TlsCertificate '" + missing + "' cannot be used: "},
      {"a certificate that is not PEM",
       {{notPem, "", ""}, MuninTls::kEnabled, MetricsTls::kOff},
       "TlsCertificate '" + notPem + "' cannot be used: "},
      {"a key of another certificate",
       {{Certificate("node.pem"), Certificate("client.key"), ""},
        MuninTls::kDisabled,
        MetricsTls::kOn},
       "TlsPrivateKey '" + Certificate("client.key") +
           "' holds a key that does not match the certificate"},
      {"no key beside the certificate",
       {{Certificate("node.pem"), "", ""}, MuninTls::kEnabled, MetricsTls::kOff},
       "TlsCertificate '" + Certificate("node.pem") + "' cannot be used: "},
      {"a CA file that is not PEM",
       {{Certificate("node.pem"), Certificate("node.key"), Certificate("node.key")},
        MuninTls::kParanoid,
        MetricsTls::kOff},
       "TlsCaCertificate '" + Certificate("node.key") + "' cannot be used: "},
  };
  for (const Case& c : cases) {
    try {
      // The contexts are discarded, since only the exception matters. ADD_FAILURE does not leave
      // the loop, so the remaining rows still run.
      MakeTlsContexts(c.settings);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const SettingsError& failure) {
      // Only the start is compared, because messages ending in "cannot be used: " go on with a
      // reason that the table does not fix. A shorter message is left whole by substr and so
      // fails.
      EXPECT_EQ(std::string(failure.what()).substr(0, c.message.size()), c.message)
          << c.name << ": " << failure.what();
    }
  }
}

TEST(TlsContexts, ExposeWhenTheCertificateEnds) {
  const auto contexts = MakeTlsContexts({NodeFiles(), MuninTls::kEnabled, MetricsTls::kOff});
  const auto inAYear = std::chrono::system_clock::now() + std::chrono::days(365);
  // The expiry is a plain count of seconds since the Unix epoch, which sys_seconds turns into a
  // time point that can be compared with the clock.
  const auto expiry = std::chrono::sys_seconds(std::chrono::seconds(*contexts.certificateExpiry));
  // The certificate must end between 364 and 366 days from now, so one and the same file passes
  // only within a span of two days.
  EXPECT_LT(std::chrono::abs(expiry - inAYear), std::chrono::days(1));

  Telemetry telemetry;
  ExpositionWriter without;
  telemetry.Write(without);
  // Until an expiry is set the metric must be missing altogether, not written as zero.
  EXPECT_EQ(without.Text().find("brindvel_tls_certificate_expiry"), std::string::npos);
  telemetry.SetTlsCertificateExpiry(*contexts.certificateExpiry);
  ExpositionWriter with;
  telemetry.Write(with);
  // The leading newline ties the name to the start of a line, so a comment line naming the metric
  // does not match. The trailing one makes sure that the whole number was compared.
  EXPECT_NE(with.Text().find("\nbrindvel_tls_certificate_expiry_timestamp_seconds " +
                             std::to_string(*contexts.certificateExpiry) + "\n"),
            std::string::npos);
}

// A TLS handshake on loopback between a server with the context and a client that trusts the
// test CA and presents the named certificate (none when empty); the server's result.
std::error_code Handshake(asio::ssl::context& server, const std::string& clientCertificate) {
  // Declared first so that it outlives the acceptor and both streams, which use it. One thread
  // drives both ends, so every step has to be asynchronous.
  asio::io_context io;
  // Port 0 lets the system pick a free port, which the client reads back from local_endpoint().
  // The constructor already listens, so the connect below cannot come too early.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  asio::ssl::context client(asio::ssl::context::tls_client);
  client.load_verify_file(Certificate("ca.pem"));
  client.set_verify_mode(asio::ssl::verify_peer);
  // The server's certificate must name this address, or the client breaks off the handshake and
  // the server sees an error.
  client.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  if (!clientCertificate.empty()) {
    client.use_certificate_chain_file(Certificate(clientCertificate + ".pem"));
    client.use_private_key_file(Certificate(clientCertificate + ".key"), asio::ssl::context::pem);
  }
  asio::ssl::stream<asio::ip::tcp::socket> serverStream(io, server);
  asio::ssl::stream<asio::ip::tcp::socket> clientStream(io, client);
  // A default error_code means success, so the optional is needed to tell "no result yet" from
  // "succeeded".
  std::optional<std::error_code> serverResult;
  const auto finish = [&](const std::error_code& result) {
    serverResult = result;
    // Ends run_for at once; otherwise work still pending on the client's side could hold it up to
    // the limit.
    io.stop();
  };
  acceptor.async_accept(serverStream.next_layer(), [&](const std::error_code& error) {
    if (error) return finish(error);
    serverStream.async_handshake(asio::ssl::stream_base::server, finish);
  });
  clientStream.next_layer().async_connect(acceptor.local_endpoint(), [&](const std::error_code&) {
    // The client's result is ignored because in TLS 1.3 the client can finish before the server
    // has judged its certificate.
    clientStream.async_handshake(asio::ssl::stream_base::client, [](const std::error_code&) {});
  });
  io.run_for(std::chrono::seconds(10));
  // Without a result in ten seconds the caller gets an error, so a stalled handshake is never
  // taken for a success.
  return serverResult.value_or(asio::error::timed_out);
}

TEST(TlsContexts, AskForAndVerifyClientCertificatesOnlyWhereTheModeSays) {
  // An error_code is true when it holds an error, so EXPECT_FALSE below means that the handshake
  // succeeded. Paranoid refuses a client with no certificate or a stranger's; enabled accepts one
  // without.
  const auto required = MakeTlsContexts({NodeFiles(), MuninTls::kParanoid, MetricsTls::kOff});
  const auto optional = MakeTlsContexts({NodeFiles(), MuninTls::kEnabled, MetricsTls::kOff});
  EXPECT_FALSE(Handshake(*required.munin, "client"));
  EXPECT_TRUE(Handshake(*required.munin, ""));
  EXPECT_TRUE(Handshake(*required.munin, "stranger"));
  EXPECT_FALSE(Handshake(*optional.munin, ""));
}

using TlsStart = ServiceFixture;

TEST_F(TlsStart, WarnsOfACertificateEndingWithinTwoWeeks) {
  // The settings must be in the registry before Start(), which reads them.
  fake.registry.SetString(kSettingsKey, "MuninTls", "enabled");
  fake.registry.SetString(kSettingsKey, "TlsCertificate", Certificate("ending.pem"));
  fake.registry.SetString(kSettingsKey, "TlsPrivateKey", Certificate("ending.key"));
  Start();
  const auto events = fake.eventSource.Events();
  ASSERT_GE(events.size(), 2u);
  // The warning is the last event but one, as starting logs one more after it. The size check
  // above keeps this index in range.
  const auto& warning = events[events.size() - 2];
  EXPECT_EQ(warning.text, "Brindvel Warning: The TLS certificate " + Certificate("ending.pem") +
                              " ends in 3 days");
  EXPECT_EQ(warning.type, eventtype::kWarning);
}

TEST_F(TlsStart, FailsNamingAnUnusableFile) {
  fake.registry.SetString(kSettingsKey, "MetricsTls", "on");
  fake.registry.SetString(kSettingsKey, "TlsCertificate", Certificate("missing.pem"));
  // Built by hand instead of through Start(), because this start is meant to fail. ServiceStart
  // reports that through ok, which begins as true so that the call itself must clear it.
  TBrindvel module(fake.platform, 0, Listeners::kClosed);
  bool ok = true;
  module.ServiceStart(ok);
  EXPECT_FALSE(ok);
  // rfind with position 0 tries only the start of the text, so a result of 0 means "begins with";
  // the reason that follows is left open.
  EXPECT_EQ(fake.eventSource.Texts().back().rfind(
                "Brindvel Error: Service 1.0.0.0 start failed: TlsCertificate '" +
                    Certificate("missing.pem") + "' cannot be used: ",
                0),
            0u);
}

}  // namespace
}  // namespace brindvel::testing
