#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace brindvel::bench {

// One "--name value" option of a benchmark and the field its value goes to.
struct BenchOption {
  std::string_view name;
  std::variant<int*, double*, std::string*> field;
};

// Reads the "--name value" pairs of the command line into their fields; an unknown name or a
// name without a value ends the program with status 2.
void ReadOptions(int argc, char** argv, std::initializer_list<BenchOption> options);

}  // namespace brindvel::bench
