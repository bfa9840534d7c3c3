// A count kept as its decimal text and raised in place, so that showing it
// costs a copy and no conversion.
#ifndef NUMNORM_TEXTIO_DECIMAL_COUNT_H_
#define NUMNORM_TEXTIO_DECIMAL_COUNT_H_

#include <cstddef>
#include <string_view>

namespace numnorm {

class DecimalCount {
 public:
  /// The count's text followed by bytes that are not part of it: the text
  /// is copied out as one copy of this many bytes.
  static constexpr std::size_t kCopied = 24;

  /// Digits enough for every count a run can reach: 10^20 lines would take
  /// more than 3,000 years at a line a nanosecond.
  static constexpr std::size_t kDigits = 20;
  static_assert(kDigits < kCopied);

  const char* data() const { return text_; }
  std::size_t size() const { return size_; }
  std::string_view View() const { return {text_, size_}; }

  /// Adds 1: the 9s at the end become 0s and the digit before them goes
  /// up; a count of only 9s becomes a 1 and one 0 more.
  void Raise() {
    std::size_t at = size_;
    while (at != 0 && text_[at - 1] == '9') text_[--at] = '0';
    if (at != 0) {
      ++text_[at - 1];
      return;
    }
    text_[0] = '1';
    text_[size_++] = '0';
  }

 private:
  char text_[kCopied] = {'0'};  // decimal digits, no leading zeros
  std::size_t size_ = 1;
};

}  // namespace numnorm

#endif  // NUMNORM_TEXTIO_DECIMAL_COUNT_H_
