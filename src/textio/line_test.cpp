#include "textio/line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace numnorm {
namespace {

TEST(Line, KeepsItsBytesWhileItGrows) {
  Line line("0123456789");
  std::string expected = "0123456789";
  // Past the storage in the object, and then many times over.
  for (int i = 0; i < 2000; ++i) {
    std::string piece(static_cast<std::size_t>(i % 97),
                      static_cast<char>('a' + i % 26));
    line.Append(piece);
    expected += piece;
  }
  EXPECT_EQ(line.View(), expected);
  std::size_t before = line.size();
  line.Resize(before + 1000);
  EXPECT_EQ(line.View().substr(0, before), expected);
  line.Resize(3);
  EXPECT_EQ(line.View(), "012");
  line.Clear();
  EXPECT_EQ(line.size(), 0u);
}

TEST(Line, ReservingWhatItHasLeavesItsStorageAsItIs) {
  Line line("kept");
  const char* inObject = line.View().data();
  line.Reserve(4);
  line.Reserve(32);
  EXPECT_EQ(line.View().data(), inObject);
  line.Reserve(1000);
  const char* outside = line.View().data();
  line.Reserve(10);
  line.Reserve(1000);
  EXPECT_EQ(line.View().data(), outside);
  EXPECT_EQ(line.View(), "kept");
}

TEST(Line, AppendsFromABufferWithSlackAsTheBytesGiven) {
  // The block copy takes bytes past the count; only the count may show.
  unsigned char buffer[100 + Line::kSlack];
  for (std::size_t i = 0; i < sizeof buffer; ++i)
    buffer[i] = static_cast<unsigned char>('A' + i % 26);
  Line line;
  std::string expected;
  for (std::size_t count : {0, 1, 5, 31, 32, 33, 0, 100, 7}) {
    line.AppendFromSlack(buffer, count);
    expected.append(reinterpret_cast<const char*>(buffer), count);
    ASSERT_EQ(line.View(), expected);
  }
  // A few bytes that no longer fit the line's storage make it grow.
  Line full(std::string(line.capacity() - 3, 'z'));
  full.AppendFromSlack(buffer, 10);
  EXPECT_EQ(full.View(), std::string(full.size() - 10, 'z') +
                             std::string(reinterpret_cast<char*>(buffer), 10));
  EXPECT_GT(full.capacity(), Line::kLeastCapacity);
}

// The storage failure of the tests: ends the process with 7 when the line
// still holds what it held, 8 otherwise.
const Line* watchedLine = nullptr;
void ExitTellingWhatTheLineHolds() {
  std::_Exit(watchedLine->View() == "kept" ? 7 : 8);
}

TEST(Line, AnImpossibleSizeIsAStorageFailure) {
  struct Case {
    const char* name;
    std::size_t count;
    bool resize;
  };
  const Case cases[] = {
      {"reserve past the largest size", static_cast<std::size_t>(-1) - 8,
       false},
      {"resize past half the address space",
       static_cast<std::size_t>(-1) / 2 + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto grow = [&] {
      Line line("kept");
      watchedLine = &line;
      if (c.resize) {
        line.Resize(c.count);
      } else {
        line.Reserve(c.count);
      }
    };
    // With a storage failure installed, it is called with the line intact.
    EXPECT_EXIT(
        {
          Line::OnStorageFailure(ExitTellingWhatTheLineHolds);
          grow();
        },
        ::testing::ExitedWithCode(7), "");
    // Without one, the process aborts: nothing goes on past a line that
    // has no room.
    EXPECT_DEATH(
        {
          Line::OnStorageFailure(nullptr);
          grow();
          std::_Exit(0);
        },
        "");
  }
}

}  // namespace
}  // namespace numnorm
