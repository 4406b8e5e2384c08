/*
 * Feeds counts straight into Telemetry and checks the text it writes for a metrics scraper. The
 * counting calls and the per-port counters change shared totals, and Write renders their current
 * state, so a test may look at the text as often as it likes. SampleLine picks one series out of
 * that text, which keeps the tests independent of the order and number of the other series.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shared/Telemetry.h"

namespace brindvel {
namespace {

// The sample line of the series, or empty.
std::string SampleLine(const Telemetry& telemetry, const std::string& series) {
  ExpositionWriter writer;
  telemetry.Write(writer);
  const std::string& text = writer.Text();
  // The newline in front ties the match to the start of a line, and the space behind keeps a
  // series from matching a longer name that begins the same way. The first line of the text has no
  // newline before it and is therefore never matched.
  const std::size_t start = text.find("\n" + series + " ");
  if (start == std::string::npos) return {};
  // Skips the leading newline and stops before the next one: with newlines at 10 and 30 it takes
  // 19 characters from position 11. If no newline follows, the length is huge and substr cuts it
  // at the end of the text.
  return text.substr(start + 1, text.find('\n', start + 1) - start - 1);
}

TEST(Telemetry, CountsRequestsByANumberOrCommandFromAFixedTable) {
  Telemetry telemetry;
  telemetry.CountNumberedRequest(2, "12");
  telemetry.CountNumberedRequest(2, "3");
  telemetry.CountNumberedRequest(2, "ERROR:Wrong password");
  telemetry.CountNumberedRequest(8, "ERROR: Malformed request or internal");
  // The numbers 11, 0 and -1 have no row in the table and share the series "other", which ends at
  // 3 requests and 3 errors. Clients therefore cannot create new series by sending odd numbers.
  telemetry.CountNumberedRequest(11, "ERROR: Unknown request number");
  telemetry.CountNumberedRequest(0, "ERROR: Malformed request or internal error.");
  telemetry.CountNumberedRequest(-1, "ERROR: Unknown request number");
  telemetry.CountMuninCommand("fetch", "system.value 3.00\n.\n");
  // Munin replies carry no ERROR prefix, yet this comment-style reply must count as an error for
  // config.
  telemetry.CountMuninCommand("config", "# Unable to locate config file (x)\n.\n");
  // "nodes" has no row of its own and joins the altered "fetch" under "other"; the empty reply
  // makes both count as errors.
  telemetry.CountMuninCommand("nodes", "");
  telemetry.CountMuninCommand("fetch\xff", "");
  telemetry.CountHttpRequest("/metrics", false);
  telemetry.CountHttpRequest("/favicon.ico", true);

  // Error series are written even at zero, as the munin fetch row shows, so a missing line and a
  // zero are different results.
  const struct {
    const char* series;
    const char* value;
  } expected[] = {
      {"brindvel_requests_total{protocol=\"numbered\",request=\"2\"}", "3"},
      {"brindvel_error_replies_total{protocol=\"numbered\",request=\"2\"}", "1"},
      {"brindvel_requests_total{protocol=\"numbered\",request=\"8\"}", "1"},
      {"brindvel_error_replies_total{protocol=\"numbered\",request=\"8\"}", "1"},
      {"brindvel_requests_total{protocol=\"numbered\",request=\"other\"}", "3"},
      {"brindvel_error_replies_total{protocol=\"numbered\",request=\"other\"}", "3"},
      {"brindvel_requests_total{protocol=\"munin\",request=\"fetch\"}", "1"},
      {"brindvel_error_replies_total{protocol=\"munin\",request=\"fetch\"}", "0"},
      {"brindvel_error_replies_total{protocol=\"munin\",request=\"config\"}", "1"},
      {"brindvel_requests_total{protocol=\"munin\",request=\"other\"}", "2"},
      {"brindvel_error_replies_total{protocol=\"munin\",request=\"other\"}", "2"},
      {"brindvel_requests_total{protocol=\"http\",request=\"/metrics\"}", "1"},
      {"brindvel_error_replies_total{protocol=\"http\",request=\"other\"}", "1"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(SampleLine(telemetry, e.series), std::string(e.series) + " " + e.value);
  }
}

TEST(Telemetry, ConnectionsOfOpenPortsOnlyAndTheSamplerTicks) {
  Telemetry telemetry;
  ConnectionCounters& metrics = telemetry.Connections(Telemetry::Port::kMetrics);
  // Setting the port is what marks the connection counters as open and gets them written. The
  // Munin counters below keep port unset, so their 7 accepted connections must not appear.
  metrics.port = 9100;
  metrics.accepted += 5;
  metrics.evicted += 1;
  metrics.timedOut += 2;
  metrics.tlsHandshakeFailures += 3;
  metrics.open += 2;
  telemetry.Connections(Telemetry::Port::kMunin).accepted += 7;  // closed: not shown
  telemetry.CountSamplerTick(std::chrono::milliseconds(3));
  telemetry.CountSamplerTick(std::chrono::milliseconds(1));

  const std::string labels = "{protocol=\"http\",port=\"9100\"}";
  EXPECT_EQ(SampleLine(telemetry, "brindvel_connections_accepted_total" + labels),
            "brindvel_connections_accepted_total" + labels + " 5");
  EXPECT_EQ(SampleLine(telemetry, "brindvel_connections_evicted_total" + labels),
            "brindvel_connections_evicted_total" + labels + " 1");
  EXPECT_EQ(SampleLine(telemetry, "brindvel_connections_timed_out_total" + labels),
            "brindvel_connections_timed_out_total" + labels + " 2");
  EXPECT_EQ(SampleLine(telemetry, "brindvel_tls_handshake_failures_total" + labels),
            "brindvel_tls_handshake_failures_total" + labels + " 3");
  EXPECT_EQ(SampleLine(telemetry, "brindvel_connections_open" + labels),
            "brindvel_connections_open" + labels + " 2");
  ExpositionWriter writer;
  telemetry.Write(writer);
  // Looks for the label pair of connection series; request series have request= after the
  // protocol, so their munin lines do not match.
  EXPECT_EQ(writer.Text().find("munin\",port"), std::string::npos);
  // The ticks of 3 ms and 1 ms add up to 4 ms, written in seconds as 0.004.
  EXPECT_EQ(SampleLine(telemetry, "brindvel_sampler_tick_duration_seconds_sum"),
            "brindvel_sampler_tick_duration_seconds_sum 0.004");
  EXPECT_EQ(SampleLine(telemetry, "brindvel_sampler_tick_duration_seconds_count"),
            "brindvel_sampler_tick_duration_seconds_count 2");
}

// The request port counts handshakes only while it speaks TLS.
TEST(Telemetry, HandshakeFailuresOfTheRequestPortOnlyWithRequestTls) {
  Telemetry telemetry;
  ConnectionCounters& numbered = telemetry.Connections(Telemetry::Port::kNumbered);
  numbered.port = 1248;
  numbered.tlsHandshakeFailures += 4;
  const std::string series =
      "brindvel_tls_handshake_failures_total{protocol=\"numbered\",port=\"1248\"}";
  // The order matters: the same four failures are first hidden and then shown, so switching TLS
  // changes whether the line is written and not the count behind it.
  for (const bool speaksTls : {false, true}) {
    telemetry.SetRequestPortTls(speaksTls);
    EXPECT_EQ(SampleLine(telemetry, series), speaksTls ? series + " 4" : "") << speaksTls;
  }
}

}  // namespace
}  // namespace brindvel
