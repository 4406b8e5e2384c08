/*
 * Walks the command line in steps of two, looks each name up in the caller's table and stores the
 * converted value through the pointer found there.
 */
#include "BenchOptions.h"

#include <cstdio>
#include <cstdlib>

namespace brindvel::bench {

namespace {

[[noreturn]] void Refuse(const char* what, const char* option) {
  std::fprintf(stderr, "%s option %s\n", what, option);
  std::exit(2);
}

// std::visit picks the overload by the field's pointer type; atoi and atof give 0 for text that
// doesn't start with a number.
struct Store {
  const char* value;
  void operator()(int* field) const { *field = std::atoi(value); }
  void operator()(double* field) const { *field = std::atof(value); }
  void operator()(std::string* field) const { *field = value; }
};

}  // namespace

void ReadOptions(int argc, char** argv, std::initializer_list<BenchOption> options) {
  for (int i = 1; i < argc; i += 2) {
    const BenchOption* known = nullptr;
    for (const BenchOption& option : options) {
      if (option.name == argv[i]) known = &option;
    }
    if (known == nullptr) Refuse("Unknown", argv[i]);
    // With argc 4, the pair at 1 and 2 is stored, then the name at 3 is refused.
    if (i + 1 == argc) Refuse("No value for the", argv[i]);
    std::visit(Store{argv[i + 1]}, known->field);
  }
}

}  // namespace brindvel::bench
