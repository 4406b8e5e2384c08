#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <string>

namespace brindvel {

// Reports what a handler threw.
using FailureLog = std::function<void(const std::string& what)>;

// Runs the context until it is stopped or out of work. A throw from a handler (such as memory for
// one connection's buffers) ends that handler only: it is reported, when there is a log, and the
// context runs on.
void RunSurvivingFailures(asio::io_context& context, const FailureLog& log = {});

}  // namespace brindvel
