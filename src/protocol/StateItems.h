#pragma once

#include <string>
#include <vector>

namespace brindvel {

// The text of a request 5 or 6 reply is made of items " name: state -", the "-" of the last one
// dropped.
void AppendStateItem(std::string& text, const std::string& name, const std::string& state);

// How many items of that state the text holds.
int CountStateItems(const std::string& text, const std::string& state);

// A request made of its fields: password, number and arguments, joined by "&".
std::string RequestText(const std::string& password, int number,
                        const std::vector<std::string>& arguments = {});

}  // namespace brindvel
