// The sampler's ticks while checkers keep request 8 busy: the agent in this process over the real
// backend, its counter library wrapped to count the collects of the standing query (one per tick).
// Prints the ticks counted against the ticks due, one per 5 s.
// Usage: sampler_under_load SECONDS CHECKERS WORKERS (WORKERS 0: every request on the main thread).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "service/Brindvel.h"

namespace {

using namespace brindvel;

// Passes every call on; counts the collects of the first query opened, the sampler's.
class TickCounter final : public CounterLibrary {
 public:
  // Keeps only a reference, so the real library must outlive this wrapper.
  explicit TickCounter(CounterLibrary& real) : FReal(real) {}

  // Reads without FLock, which FTicks being atomic allows: main polls it while the agent's threads
  // collect.
  int Ticks() const { return FTicks; }

  // The real library is called first because it fills in the handle that is remembered here. Later
  // opens, such as those for request 8, find FStanding set and leave it alone.
  PdhStatus OpenQuery(PdhQueryHandle& query) override {
    const PdhStatus status = FReal.OpenQuery(query);
    std::lock_guard lock(FLock);
    if (FStanding == 0) FStanding = query;
    return status;
  }
  PdhStatus AddCounter(PdhQueryHandle query, const std::string& path,
                       PdhCounterHandle& counter) override {
    return FReal.AddCounter(query, path, counter);
  }
  // The tick is counted before the collect is passed on, so a collect that fails counts too. The
  // inner block releases FLock first, so a slow collect does not hold up other threads' opens and
  // collects.
  PdhStatus CollectQueryData(PdhQueryHandle query) override {
    {
      std::lock_guard lock(FLock);
      if (query == FStanding) ++FTicks;
    }
    return FReal.CollectQueryData(query);
  }
  PdhStatus GetFormattedCounterValue(PdhCounterHandle counter, std::uint32_t format,
                                     PdhCounterValue& value) override {
    return FReal.GetFormattedCounterValue(counter, format, value);
  }
  PdhStatus CloseQuery(PdhQueryHandle query) override { return FReal.CloseQuery(query); }
  PdhStatus EnumObjectItems(const std::string& objectName, char* counterList,
                            std::uint32_t& counterListLength, char* instanceList,
                            std::uint32_t& instanceListLength, std::uint32_t detailLevel,
                            std::uint32_t flags) override {
    return FReal.EnumObjectItems(objectName, counterList, counterListLength, instanceList,
                                 instanceListLength, detailLevel, flags);
  }

 private:
  CounterLibrary& FReal;
  std::mutex FLock;
  // Guarded by FLock; 0 means that no query has been taken as the standing one yet.
  PdhQueryHandle FStanding = 0;
  std::atomic<int> FTicks{0};
};

// One request on a connection of its own. The reply and any failure are ignored, since the
// checkers are here only to make load.
void AskCounter(std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "Plim&8&\\Processor(_Total)\\% Processor Time";
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    // Bounds the wait for a reply, and with it how long a checker can hold up the join at the end.
    timeval patience{30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char reply[256];
    ::recv(socket, reply, sizeof reply, 0);
  }
  ::close(socket);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SECONDS CHECKERS WORKERS\n", argv[0]);
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  const int checkers = std::atoi(argv[2]);
  const int workers = std::atoi(argv[3]);
  // The process id keeps runs at the same time from sharing a settings file.
  const std::string settings = "/tmp/sampler_under_load." + std::to_string(::getpid()) + ".reg";
  // A dword is written as eight hex digits, so 10 workers become 0000000a. The stream is a
  // temporary, closed at the end of this statement, so the file is complete before the agent
  // starts.
  std::ofstream(settings) << "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"
                             "\"port\"=dword:00000000\r\n\"password\"=\"Plim\"\r\n"
                             "\"Workers\"=dword:"
                          << std::hex << std::setw(8) << std::setfill('0') << workers << "\r\n";
  ::setenv("BRINDVEL_REGISTRY", settings.c_str(), 1);

  auto system = MakeSystemPlatform();
  Platform& real = system->Get();
  TickCounter counters(real.counters);
  // Everything but the counter library is the real platform's own; the order must match Platform's
  // members.
  Platform platform{counters,         real.services,    real.processes,  real.volumes,
                    real.files,       real.clock,       real.systemInfo, real.registry,
                    real.eventSource, real.serviceHost, real.supervisor, real.ownProcess};
  TBrindvel agent(platform, 0);
  bool started = false;
  agent.ServiceStart(started);
  if (!started) return 1;
  // The message loop needs its own thread, as this one sleeps and counts.
  std::thread mainThread([&] { agent.RunMessageLoop(); });
  // The first tick opens the port before it collects.
  while (counters.Ticks() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::uint16_t port = agent.RequestPort();

  std::atomic<bool> loading{true};
  std::vector<std::thread> load;
  for (int i = 0; i < checkers; ++i) {
    load.emplace_back([&] {
      while (loading) AskCounter(port);
    });
  }
  // Taken once the checkers are started, so the ticks of the start-up are left out.
  const int before = counters.Ticks();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Read before the checkers are told to stop: joining them can take seconds, whose ticks would
  // not belong to the measured time.
  const int ticks = counters.Ticks() - before;
  loading = false;
  for (std::thread& thread : load) thread.join();
  // The ticks due are a whole-number division: 62 s gives 12.
  std::printf(
      "workers %d, %d checkers asking request 8 continuously for %d s: %d samples, %d due\n",
      workers, checkers, seconds, ticks, seconds / 5);

  bool stopped = false;
  agent.ServiceStop(stopped);
  // The join below returns only once RunMessageLoop has ended, so the quit has to come before it.
  agent.QuitMessageLoop();
  mainThread.join();
  std::remove(settings.c_str());
  return 0;
}
