#include "textio/line.h"

#include <gtest/gtest.h>

#include <new>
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
  EXPECT_TRUE(line.empty());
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
}

TEST(Line, AnImpossibleSizeIsAFailedAllocation) {
  // Without a new-handler, as operator new: std::bad_alloc.
  std::new_handler previous = std::set_new_handler(nullptr);
  Line line("kept");
  EXPECT_THROW(line.Reserve(static_cast<std::size_t>(-1) - 8), std::bad_alloc);
  EXPECT_THROW(line.Resize(static_cast<std::size_t>(-1) / 2 + 1),
               std::bad_alloc);
  std::set_new_handler(previous);
  EXPECT_EQ(line.View(), "kept");
}

}  // namespace
}  // namespace numnorm
