// The current line: a byte string of any length that memory allows, read by
// the input channel, rewritten by the normaliser and written by the output
// channel.
//
// Its storage always holds kSlack bytes more than the line, so that a line
// of up to kSlack bytes is copied in and out as one copy of kSlack bytes (a
// slack copy), without a branch on its length and without a library call,
// and so that the normaliser's vectors may run past the line's end. Its
// capacity is never less than kLeastCapacity, so that a short line's
// result can be stored before the line's length is set. A line grows by
// reallocation, within the bound of BoundStorage.
#ifndef NUMNORM_TEXTIO_LINE_H_
#define NUMNORM_TEXTIO_LINE_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace numnorm {

class Line {
 public:
  /// Bytes after the line that may always be read and written; what they
  /// hold is not part of the line.
  static constexpr std::size_t kSlack = 32;

  /// The least capacity of every line (the storage in the object). A power
  /// of two, so that a growing line's capacity is one too.
  static constexpr std::size_t kLeastCapacity = 512;

  Line() = default;
  explicit Line(std::string_view text) { Append(text); }
  /// A line in the caller's storage, which the caller keeps: capacity
  /// bytes, and the slack only where the caller gives it (for tests that
  /// bound what a step may touch). A growth moves it to storage of its own.
  Line(unsigned char* storage, std::size_t capacity)
      : data_(storage), capacity_(capacity) {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line();

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// The bytes that the line can hold without growing its storage.
  std::size_t capacity() const { return capacity_; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }

  void Clear() { size_ = 0; }

  /// Makes the line count bytes long. Bytes up to the old length are kept;
  /// the bytes after it, up to count, are whatever the storage held.
  void Resize(std::size_t count) {
    if (count > capacity_) Reserve(count);
    size_ = count;
  }

  /// Makes room for count bytes, keeping the line.
  void Reserve(std::size_t count);

  /// From now on, each time a line's storage must grow (and only then),
  /// bound(inUse) is asked what the storage of all lines together (their
  /// slack included) may take, inUse being what it takes now; a line that
  /// would need more fails as an allocation does. No bound until this is
  /// called. A line's new storage is written as it is had, so that the
  /// system counts it at once.
  using StorageBound = std::size_t (*)(std::size_t inUse);
  static void BoundStorage(StorageBound bound);

  /// What a line that cannot have its storage calls: a function that does
  /// not return. Without one, or should it return, the process aborts.
  using StorageFailure = void (*)();
  static void OnStorageFailure(StorageFailure failure);

  void Append(std::string_view text) {
    if (text.empty()) return;  // its data may be no pointer at all
    if (text.size() > capacity_ - size_) Reserve(size_ + text.size());
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
  }

  /// Appends count bytes from `bytes`, where at least kSlack bytes may be
  /// read whatever the count (a buffer with slack of its own): up to kSlack
  /// bytes are then one slack copy.
  void AppendFromSlack(const unsigned char* bytes, std::size_t count) {
    if (count <= kSlack && count <= capacity_ - size_) {
      std::memcpy(data_ + size_, bytes, kSlack);
      size_ += count;
      return;
    }
    Append({reinterpret_cast<const char*>(bytes), count});
  }

 private:
  unsigned char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kLeastCapacity;
  bool ownsStorage_ = false;  // data_ was allocated by Reserve
  alignas(16) unsigned char inline_[kLeastCapacity + kSlack] = {};
};

}  // namespace numnorm

#endif  // NUMNORM_TEXTIO_LINE_H_
