#include "protocol/StateItems.h"

#include "protocol/RequestNumbers.h"

namespace brindvel {

void AppendStateItem(std::string& text, const std::string& name, const std::string& state) {
  text += " " + name + ": " + state + " -";
}

int CountStateItems(const std::string& text, const std::string& state) {
  // The last item has lost its "-": its state is followed by the blank alone.
  const std::string marker = ": " + state + " ";
  int count = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + marker.size())) {
    ++count;
  }
  return count;
}

std::string RequestText(const std::string& password, int number,
                        const std::vector<std::string>& arguments) {
  std::string text = password + kFieldSeparator + std::to_string(number);
  for (const std::string& argument : arguments) text += kFieldSeparator + argument;
  return text;
}

}  // namespace brindvel
