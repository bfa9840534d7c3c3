#include "platform/command_line.h"

namespace numnorm::platform {

namespace {

constexpr char kQuote = '"';

// Codes 1 to 32 separate; bytes 0x80 to 0xFF are characters like any other.
bool IsSeparator(char character) {
  auto code = static_cast<unsigned char>(character);
  return code >= 1 && code <= 32;
}

bool IsArgumentCharacter(char character) {
  return static_cast<unsigned char>(character) > 32;
}

// Appends the character at at (all its bytes) and steps past it.
const char* Take(const char* at, NextCharacter next, std::string& argument) {
  const char* after = next(at);
  argument.append(at, after);
  return after;
}

// Takes one argument from at, after its leading separators, and gives the
// position after it.
const char* TakeArgument(const char* at, NextCharacter next,
                         std::string& argument) {
  for (;;) {
    while (IsSeparator(*at)) at = next(at);
    if (at[0] != kQuote || at[1] != kQuote) break;
    at += 2;  // an empty quoted argument never becomes one
  }
  while (IsArgumentCharacter(*at)) {
    if (*at != kQuote) {
      at = Take(at, next, argument);
      continue;
    }
    at = next(at);
    while (*at != '\0' && *at != kQuote) at = Take(at, next, argument);
    if (*at == kQuote) at = next(at);
  }
  return at;
}

}  // namespace

CommandLine SplitCommandLine(const char* commandLine, NextCharacter next) {
  CommandLine result;
  const char* at = TakeArgument(commandLine, next, result.programName);
  for (;;) {
    std::string argument;
    at = TakeArgument(at, next, argument);
    if (argument.empty()) break;
    result.arguments.push_back(std::move(argument));
  }
  return result;
}

}  // namespace numnorm::platform
