/*
 * Declares the functions that return the checker's usage and help texts.
 */
#pragma once

#include <string>

namespace brindvel::checker {

std::string UsageText();
std::string HelpText();

}  // namespace brindvel::checker
