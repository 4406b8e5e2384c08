/*
 * Answers each read event on a loopback connection with a fixed reply, from one thread and one
 * epoll set. The constructor sets up the listener, the epoll set and an eventfd before it starts
 * the thread in Run, which accepts connections and hands readable ones to Serve. The destructor
 * signals the eventfd, joins the thread and only then closes the descriptors the thread was using.
 */
#include "BaselineResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brindvel::bench {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void Watch(int epoll, int descriptor) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = descriptor;
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) Fail("epoll_ctl");
}

}  // namespace

BaselineResponder::BaselineResponder(std::string reply) : FReply(std::move(reply)) {
  FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (FListener < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0) Fail("bind");
  if (::listen(FListener, SOMAXCONN) != 0) Fail("listen");
  ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
  // The port was bound as 0, so the kernel picked a free one; getsockname has written it into
  // address.
  FPort = ntohs(address.sin_port);
  FEpoll = ::epoll_create1(0);
  FStopEvent = ::eventfd(0, 0);
  if (FEpoll < 0 || FStopEvent < 0) Fail("epoll_create1 or eventfd");
  Watch(FEpoll, FListener);
  Watch(FEpoll, FStopEvent);
  FThread = std::thread([this] { Run(); });
}

BaselineResponder::~BaselineResponder() {
  const std::uint64_t one = 1;
  // Run waits without a time-out, so this write is what wakes it when no client is active.
  if (::write(FStopEvent, &one, sizeof one) != sizeof one) std::terminate();
  FThread.join();
  ::close(FStopEvent);
  ::close(FEpoll);
  ::close(FListener);
}

void BaselineResponder::Run() {
  epoll_event events[64];
  for (;;) {
    // A failed wait gives -1, which skips the inner loop and waits again.
    const int ready = ::epoll_wait(FEpoll, events, 64, -1);
    for (int i = 0; i < ready; ++i) {
      const int descriptor = events[i].data.fd;
      if (descriptor == FStopEvent) return;
      if (descriptor != FListener) {
        Serve(descriptor);
        continue;
      }
      // One accept per event is enough: the set is level-triggered, so connections still queued
      // are reported by the next wait.
      const int connection = ::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK);
      if (connection >= 0) Watch(FEpoll, connection);
    }
  }
}

void BaselineResponder::Serve(int connection) {
  char request[4096];
  const ssize_t received = ::recv(connection, request, sizeof request, 0);
  if (received <= 0) {
    ::close(connection);  // also leaves the epoll set
    return;
  }
  // MSG_NOSIGNAL turns a send to a closed peer into an error here instead of a SIGPIPE that would
  // end the process.
  if (::send(connection, FReply.data(), FReply.size(), MSG_NOSIGNAL) < 0) ::close(connection);
}

}  // namespace brindvel::bench
