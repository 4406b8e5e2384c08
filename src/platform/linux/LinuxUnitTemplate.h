#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindvel {

// The unit template with each "{Name}" replaced by its value; a line whose value is empty is left
// out, so an optional setting leaves no empty assignment behind.
std::string FillUnitTemplate(std::string_view unitTemplate,
                             const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace brindvel
