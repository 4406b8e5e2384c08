#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindvel {

// A value as a unit file line takes it literally: systemd expands "%" specifiers and "$"
// variables, so they are doubled, and a quoted value escapes its quotes and backslashes. A value
// with blanks or quotes must be quoted.
std::string UnitValue(std::string_view text, bool quoted);

// The unit template with each "{Name}" replaced by its value; a line whose value is empty is left
// out, so an optional setting leaves no empty assignment behind.
std::string FillUnitTemplate(std::string_view unitTemplate,
                             const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace brindvel
