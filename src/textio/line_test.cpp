#include "textio/line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// Each way of growing a line up to its capacity keeps its storage; a byte
// more moves it.
TEST(Line, GrowsOnlyPastItsCapacity) {
  const struct {
    const char* name;
    void (*grow)(Line&, std::size_t);  // to a size
  } ways[] = {
      {"reserve", [](Line& line, std::size_t size) { line.Reserve(size); }},
      {"resize", [](Line& line, std::size_t size) { line.Resize(size); }},
      {"append",
       [](Line& line, std::size_t size) {
         line.Append(std::string(size - line.size(), 'a'));
       }},
      {"append from slack",
       [](Line& line, std::size_t size) {
         static const unsigned char slack[Line::kSlack] = {};
         line.AppendFromSlack(slack, size - line.size());
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Line line(std::string(Line::kLeastCapacity - 1, 'a'));
    const unsigned char* inObject = line.data();
    way.grow(line, Line::kLeastCapacity);
    EXPECT_EQ(line.data(), inObject);
    EXPECT_EQ(line.capacity(), Line::kLeastCapacity);
    way.grow(line, Line::kLeastCapacity + 1);
    EXPECT_NE(line.data(), inObject);
    EXPECT_EQ(line.capacity(), 2 * Line::kLeastCapacity);
  }
}

// A bound that answers the same at every growth.
std::size_t fixedBound = 0;
std::size_t FixedBound(std::size_t) { return fixedBound; }

// The bound on the storage of all lines, at each of its edges: a line takes
// at most what is left under the bound less its slack, doubling up to it.
// capacity 0: the growth is a storage failure.
TEST(Line, GrowsWithinTheStorageBound) {
  constexpr std::size_t kSlack = Line::kSlack;
  constexpr std::size_t kLeast = Line::kLeastCapacity;
  // A line of the least capacity that grows to count takes this.
  constexpr auto holds = [](std::size_t count) {
    return (count > 2 * kLeast ? count : 2 * kLeast) + kSlack;
  };
  const struct {
    const char* name;
    std::size_t other;  // another line grows to this first; 0: none
    bool otherGone;     // and is gone before the bound is set
    std::size_t first;  // the line grows to this first; 0: not
    std::size_t limit;
    std::size_t count;  // the line then grows to this
    std::size_t capacity;
  } cases[] = {
      {"all that is left", 0, false, 0, 4096, 4096 - kSlack, 4096 - kSlack},
      {"a byte more", 0, false, 0, 4096, 4096 - kSlack + 1, 0},
      {"doubled", 0, false, 0, 4096, kLeast + 1, 2 * kLeast},
      {"doubled up to the bound", 0, false, 0, 2 * kLeast - 1 + kSlack,
       kLeast + 1, 2 * kLeast - 1},
      {"no more than the slack left", 0, false, 0, kSlack, kLeast + 1, 0},
      {"nothing left", 0, false, 0, 0, kLeast + 1, 0},
      {"beside another line", 1000, false, 0, holds(1000) + kSlack + 600, 600,
       600},
      {"beside another line, a byte more", 1000, false, 0,
       holds(1000) + kSlack + 600, 601, 0},
      {"another line holds all", 1000, false, 0, holds(1000), kLeast + 1, 0},
      {"another line holds more", 1000, false, 0, holds(1000) - 1, kLeast + 1,
       0},
      {"another line gone", 1000, true, 0, 4096, 4096 - kSlack, 4096 - kSlack},
      {"its own storage counts as free", 0, false, 1000, 1500 + kSlack, 1500,
       1500},
      {"its own storage, a byte more", 0, false, 1000, 1500 + kSlack, 1501, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto grow = [&c] {
      {
        Line gone;
        if (c.otherGone) gone.Reserve(c.other);
      }
      Line other;
      if (c.other != 0 && !c.otherGone) other.Reserve(c.other);
      Line line;
      if (c.first != 0) line.Reserve(c.first);
      fixedBound = c.limit;
      Line::BoundStorage(FixedBound);
      line.Reserve(c.count);
      Line::BoundStorage(nullptr);
      return line.capacity();
    };
    if (c.capacity != 0) {
      EXPECT_EQ(grow(), c.capacity);
    } else {
      EXPECT_EXIT(
          {
            Line::OnStorageFailure([] { std::_Exit(7); });
            grow();
            std::_Exit(0);
          },
          ::testing::ExitedWithCode(7), "");
    }
  }
}

// The bound that is asked at each growth: with what all lines take now.
std::vector<std::size_t> askedWith;
std::size_t answer = 0;
std::size_t RecordingBound(std::size_t inUse) {
  askedWith.push_back(inUse);
  return answer;
}

TEST(Line, AsksTheBoundWithTheStorageInUse) {
  constexpr std::size_t kSlack = Line::kSlack;
  constexpr std::size_t kLeast = Line::kLeastCapacity;
  Line::BoundStorage(RecordingBound);
  askedWith.clear();
  answer = 8192;
  {
    Line first;
    first.Reserve(kLeast + 1);  // takes 2 * kLeast and its slack
    Line second;
    second.Reserve(kLeast + 1);
    first.Reserve(4 * kLeast);  // its own storage is in use too
  }
  {
    Line third;
    third.Reserve(kLeast + 1);  // nothing is in use again
  }
  const std::vector<std::size_t> expected = {0, 2 * kLeast + kSlack,
                                             2 * (2 * kLeast + kSlack), 0};
  EXPECT_EQ(askedWith, expected);
  Line::BoundStorage(nullptr);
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
