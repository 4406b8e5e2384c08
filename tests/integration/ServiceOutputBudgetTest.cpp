#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "PollUntil.h"
#include "ServiceFixture.h"
#include "TestCertificates.h"
#include "net/ConnectionGate.h"

namespace brindvel::testing {
namespace {

using namespace std::chrono_literals;

// This process's resident memory, and its peak since the last ResetPeakResident, in bytes.
double ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string name; status >> name;) {
    double kilobytes = 0;
    if (name == field && status >> kilobytes) return kilobytes * 1024;
  }
  return 0;
}

// The address sanitizer keeps freed memory in quarantine, and the thread sanitizer adds shadow
// memory for every byte the program has touched, so the figure means nothing under either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The first flight of a TLS client, as OpenSSL sends it: a ClientHello with a key share, which
// makes the server do the costly half of the handshake and wait for an answer that never comes.
std::string ClientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* tls = SSL_new(context);
  // A share the agent takes at once, rather than one it would ask to have again.
  SSL_set1_groups_list(tls, "X25519");
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(tls, in, out);
  SSL_connect(tls);
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(out, &bytes);
  const std::string hello(bytes, static_cast<std::size_t>(length));
  SSL_free(tls);
  SSL_CTX_free(context);
  return hello;
}

class ServiceOutputBudget : public ServiceFixture {
 protected:
  ServiceOutputBudget() : ServiceFixture(Listeners::kOpen) {}

  // The Munin port only opens with the service: the request port opens at the first tick, here by
  // hand.
  void StartTheLoop() {
    service->CPUTimer1Timer();
    loop = std::thread([this] { service->RunMessageLoop(); });
  }

  // For a second, request 1 keeps its answer.
  void ExpectTheRequestPortAnswers() {
    LoopbackClient checker(service->RequestPort());
    for (int i = 0; i < 10; ++i) {
      checker.Send("pw&1");
      EXPECT_EQ(checker.ReceiveSome(), "1.0.0.0");
      std::this_thread::sleep_for(100ms);
    }
  }

  // The peak since ResetPeakResident stayed within the bound above the idle figure (recorded, and
  // checked where the figure means something).
  void ExpectPeakAboveIdleWithin(double before, double bound) {
    const double peak = ResidentBytes("VmHWM:");
    RecordProperty("PeakAboveIdleBytes", std::to_string(peak - before));
    if (kResidentMemoryTells) {
      EXPECT_LT(peak - before, bound) << "before " << before << ", peak " << peak;
    }
  }
};

// Clients that ask for a config of a mebibyte each and never read it, and others that ask for a
// file of 100 MB in one line with no cap on plug-in files: the agent holds no more than its output
// budget for them all, the parts of the replies being read on workers included (the connections
// holding the most are closed, if the system's socket buffers have not taken it all), and the
// request port answers meanwhile.
TEST_F(ServiceOutputBudget, ClientsThatNeverReadHoldNoMoreThanTheOutputBudget) {
  constexpr double kBudget = 32 * 1024 * 1024;
  constexpr int kClients = 256;
  constexpr int kHugeClients = 10;
  std::string contents;
  while (contents.size() < 1024 * 1024) contents += "field.label " + std::string(50, 'x') + "\n";
  fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
  fake.registry.SetDword(kSettingsKey, kMaxPluginFileBytesValue, 0);
  fake.registry.SetDword(kSettingsKey, kMaxOutputBytesValue, static_cast<std::uint32_t>(kBudget));
  fake.registry.SetDword(kSettingsKey, kMaxConnectionsValue, kClients + kHugeClients + 16);
  fake.files.AddFile("/munin/etc/big.cfg", contents);
  fake.files.AddFile("/munin/etc/huge.cfg", "graph_title " + std::string(100'000'000, 'x'));
  Start();
  StartTheLoop();
  {
    LoopbackClient warm(service->MuninPort());
    warm.Send("config big\n");
    warm.ReceiveUntil("\n.\n");
  }
  const double before = ResidentBytes("VmRSS:");
  ResetPeakResident();
  std::vector<std::unique_ptr<LoopbackClient>> stalled;
  for (int i = 0; i < kClients; ++i) {
    stalled.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
    stalled.back()->Send("config big\n");
  }
  for (int i = 0; i < kHugeClients; ++i) {
    stalled.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
    stalled.back()->Send("config huge\n");
  }
  ExpectTheRequestPortAnswers();
  // Every config has been made and handed over by now.
  std::this_thread::sleep_for(2s);
  ExpectPeakAboveIdleWithin(before, kBudget + 32e6);
}

// Thousands of masters that ask for TLS, send their ClientHello and never finish the handshake:
// the agent holds the few handshakes it runs at once, not one per master, and the request port
// answers meanwhile.
TEST_F(ServiceOutputBudget, HalfDoneHandshakesHoldNoMoreThanTheOutputBudget) {
  constexpr double kBudget = 32 * 1024 * 1024;
  constexpr int kMasters = 3000;
  // Each master holds a descriptor here and one in the agent, the same process.
  rlimit descriptors{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  if (descriptors.rlim_max < 2 * kMasters + 512) GTEST_SKIP() << "too few descriptors allowed";
  descriptors.rlim_cur = std::max<rlim_t>(descriptors.rlim_cur, 2 * kMasters + 512);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &descriptors), 0);
  fake.registry.SetString(kSettingsKey, kPathValue, "/munin");
  fake.registry.SetString(kSettingsKey, kMuninTlsValue, "enabled");
  fake.registry.SetString(kSettingsKey, kTlsCertificateValue, TestCertificates() + "node.pem");
  fake.registry.SetString(kSettingsKey, kTlsPrivateKeyValue, TestCertificates() + "node.key");
  fake.registry.SetDword(kSettingsKey, kMaxOutputBytesValue, static_cast<std::uint32_t>(kBudget));
  fake.registry.SetDword(kSettingsKey, kMaxConnectionsValue, kMasters + 16);
  Start();
  StartTheLoop();
  const std::string hello = ClientHello();
  ASSERT_FALSE(hello.empty());
  const double before = ResidentBytes("VmRSS:");
  ResetPeakResident();
  std::vector<std::unique_ptr<LoopbackClient>> masters;
  for (int i = 0; i < kMasters; ++i) {
    masters.push_back(std::make_unique<LoopbackClient>(service->MuninPort()));
    masters.back()->Send("STARTTLS\n");
    masters.back()->Send(hello);
  }
  ExpectTheRequestPortAnswers();
  // Every master past the handshakes run at once was refused.
  EXPECT_TRUE(PollUntil(5s, [&] {
    return service->MuninConnections().tlsHandshakeFailures.load() >=
           kMasters - ConnectionGate::kMaxHandshakes;
  }));
  ExpectPeakAboveIdleWithin(before, kBudget + 32e6);
}

}  // namespace
}  // namespace brindvel::testing
