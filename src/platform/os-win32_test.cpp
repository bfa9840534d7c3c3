// The Windows seam opens a name past MAX_PATH through its \\?\ form; a name
// whose form no path of Windows holds (32,767 characters) is refused with
// 206 before any file is opened.
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace numnorm::platform {
namespace {

TEST(WindowsLongNames, PastThe32767CharactersOfAPathAreRefused) {
  const struct {
    const char* what;
    std::string name;
  } names[] = {
      {"a name of 32,768 characters", std::string(32768, 'n')},
      // A relative name: the current folder before it makes the path longer.
      {"a relative name of 32,760 characters", std::string(32760, 'n')},
      // "€": three bytes in UTF-8, one character.
      {"a relative name of 32,767 three-byte characters",
       [] {
         std::string name;
         for (int i = 0; i < 32767; ++i) name += "\xE2\x82\xAC";
         return name;
       }()},
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name.what);
    Handle handle = kNoHandle;
    EXPECT_EQ(OpenForReading(name.name.c_str(), &handle), kFilenameTooLong);
    EXPECT_EQ(OpenForWriting(name.name.c_str(), &handle), kFilenameTooLong);
    EXPECT_EQ(handle, kNoHandle);
  }
}

}  // namespace
}  // namespace numnorm::platform
