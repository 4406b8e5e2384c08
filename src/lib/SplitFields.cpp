#include "lib/SplitFields.h"

namespace brindvel {

TFieldList SplitFields(std::string_view line, char separator) {
  TFieldList fields;
  fields.reserve(10);
  std::size_t start = 0;
  for (std::size_t found = line.find(separator); found != std::string_view::npos;
       found = line.find(separator, start)) {
    fields.emplace_back(line.substr(start, found - start));
    start = found + 1;
  }
  fields.emplace_back(line.substr(start));
  return fields;
}

}  // namespace brindvel
