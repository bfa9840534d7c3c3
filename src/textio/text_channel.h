// Text channels: the input file read line by line, the output file and the
// console written, each through a 128-byte buffer of its own.
//
// Line ends: a line is written as its bytes and CR LF. On reading, LF or
// CR LF ends a line, a CR not followed by LF is dropped, and the byte 0x1A
// (or the physical end) ends the input. Bytes are never translated.
//
// Failures are codes, not exceptions: a failing step stores its code in
// IoStatus (a Windows system error code, or one of the channel's own codes
// 102 to 105) and the caller checks IoStatus after a group of steps.
#ifndef NUMNORM_TEXTIO_TEXT_CHANNEL_H_
#define NUMNORM_TEXTIO_TEXT_CHANNEL_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/os.h"
#include "textio/decimal_count.h"
#include "textio/line.h"
#include "textio/stop_byte_marks.h"

namespace numnorm {

/// The calling thread's channel error code: 0 at start, replaced by every
/// failing step, left alone by every step that succeeds, never reset.
/// Constant-initialised, so that reading it needs no call to set it up.
extern constinit thread_local std::int32_t IoStatus;

/// The channel's own codes.
enum ChannelCode : std::int32_t {
  kNotNamed = 102,           // opening a channel that BindName never named
  kNotOpen = 103,            // closing or ending a group on a closed channel
  kNotOpenForReading = 104,  // a reading step on a channel not open for reading
  kNotOpenForWriting = 105,  // a write step on a channel not open for writing
};

class TextChannel {
 public:
  static constexpr std::uint32_t kBufferSize = 128;

  constexpr TextChannel() = default;

  /// The process's standard output: opened for writing by its first write.
  struct StandardOutputTag {};
  explicit constexpr TextChannel(StandardOutputTag)
      : named_(true), standardOutput_(true) {}

  /// Names the channel (empty: the standard output, for writing) and
  /// leaves it closed with an empty buffer. Cannot fail; a name too long for
  /// the name field fails at the opening with 206.
  void BindName(std::string_view path);

  /// Opens the named file for reading. On failure the channel stays closed;
  /// an empty name names no file (3).
  void OpenForReading();

  /// Creates or truncates the named file (or takes the standard output, for
  /// an empty name) for writing. A character device is written through at
  /// the end of every write group. A handle of unknown type is closed: 105.
  void OpenForWriting();

  /// Replaces line by the rest of the current line without its line end,
  /// which stays unread. At the end of the input (or on a failed read) the
  /// line is empty. Not open for reading: 104 and an empty line.
  void ReadLineText(Line& line);

  /// Moves past the next line end (LF or CR LF), or to the end of the input.
  void SkipLineEnd();

  /// True when no byte but 0x1A or the end follows. Not open for reading:
  /// 104 and true.
  bool AtEnd();

  /// Append bytes; a full buffer goes to the system at once as one
  /// 128-byte block. After a failed write-out the rest is dropped.
  void WriteText(std::string_view text);
  /// The same for a line; a short one is one slack copy.
  void WriteText(const Line& line);
  void WriteByte(unsigned char byte);
  /// The count's decimal digits; one copy where they leave room.
  void WriteInteger(const DecimalCount& count);
  /// CR LF, then EndWriteGroup.
  void WriteLineEnd();

  /// Ends a group of writes: a channel on a character device writes its
  /// pending bytes out now. Not open: 103, except on StandardOutput.
  void EndWriteGroup();

  /// Hands the pending bytes to the system now. Gives 0 or the system's
  /// code; IoStatus is not touched. The bytes are gone either way.
  int WriteOutPending();

  /// Writes out pending bytes and closes. A failed write-out leaves the
  /// channel open; a standard handle is never closed. Not open: 103.
  void CloseChannel();

  bool IsOpen() const { return state_ != State::kClosed; }

 private:
  enum class State : unsigned char { kClosed, kReading, kWriting };

  void SkipLineEndSlowly();
  bool AtEndSlowly();
  void WriteTextSlowly(std::string_view text);
  void WriteByteSlowly(unsigned char byte);
  void EndWriteGroupSlowly();
  bool TakeHandle(int (*open)(const char*, platform::Handle*),
                  platform::Handle (*standard)());
  bool IsWritable();
  bool Fill();
  int NextByte();

  char name_[platform::kNameFieldSize] = {};
  bool named_ = false;
  bool nameTooLong_ = false;
  bool standardOutput_ = false;
  bool standardHandle_ = false;
  bool writeThrough_ = false;
  State state_ = State::kClosed;
  platform::Handle handle_ = platform::kNoHandle;
  std::uint32_t position_ = 0;   // reading: next unread byte; writing: pending
  std::uint32_t end_ = 0;        // reading: valid bytes in the buffer
  stop_bytes::StopMarks stops_;  // reading: the buffer's stop bytes
  // With a line's slack after the buffer proper: a line of up to kSlack
  // bytes is copied in and out as one slack copy.
  unsigned char buffer_[kBufferSize + Line::kSlack] = {};
};

/// The console channel; lives as long as the process, closed until its
/// first write.
extern constinit TextChannel StandardOutput;

// The per-line steps are inline: their common case (a line end whole in
// the buffer, text that fits it) costs no call; the rest is in the
// ...Slowly functions of text_channel.cpp.

inline void TextChannel::SkipLineEnd() {
  // A line end whole in the buffer is passed here; the rest, a fill
  // included, in SkipLineEndSlowly.
  if (state_ == State::kReading && position_ < end_) {
    unsigned char byte = buffer_[position_];
    if (byte == stop_bytes::kLineFeed) {
      ++position_;
      return;
    }
    if (byte == stop_bytes::kCarriageReturn && position_ + 1 < end_ &&
        buffer_[position_ + 1] == stop_bytes::kLineFeed) {
      position_ += 2;
      return;
    }
  }
  SkipLineEndSlowly();
}

inline bool TextChannel::AtEnd() {
  if (state_ == State::kReading && position_ < end_) {
    return buffer_[position_] == stop_bytes::kEndOfInput;
  }
  return AtEndSlowly();
}

inline void TextChannel::WriteText(std::string_view text) {
  // Text that leaves room in the buffer is only copied; the rest, write
  // out included, in WriteTextSlowly.
  if (state_ == State::kWriting && position_ + text.size() < kBufferSize) {
    std::memcpy(buffer_ + position_, text.data(), text.size());
    position_ += static_cast<std::uint32_t>(text.size());
    return;
  }
  WriteTextSlowly(text);
}

inline void TextChannel::WriteText(const Line& line) {
  if (state_ == State::kWriting && line.size() <= Line::kSlack &&
      line.size() < kBufferSize - position_) {
    // Both the line and the buffer have the slack for the whole copy.
    static_assert(sizeof buffer_ >= kBufferSize + Line::kSlack);
    std::memcpy(buffer_ + position_, line.data(), Line::kSlack);
    position_ += static_cast<std::uint32_t>(line.size());
    return;
  }
  WriteText(line.View());
}

inline void TextChannel::WriteInteger(const DecimalCount& count) {
  if (state_ == State::kWriting && count.size() < kBufferSize - position_) {
    static_assert(sizeof buffer_ >= kBufferSize + DecimalCount::kCopied);
    std::memcpy(buffer_ + position_, count.data(), DecimalCount::kCopied);
    position_ += static_cast<std::uint32_t>(count.size());
    return;
  }
  WriteText(count.View());
}

inline void TextChannel::WriteByte(unsigned char byte) {
  if (state_ == State::kWriting && position_ < kBufferSize) {
    buffer_[position_++] = byte;
    return;
  }
  WriteByteSlowly(byte);
}

inline void TextChannel::WriteLineEnd() {
  WriteByte(stop_bytes::kCarriageReturn);
  WriteByte(stop_bytes::kLineFeed);
  EndWriteGroup();
}

inline void TextChannel::EndWriteGroup() {
  if (state_ == State::kWriting && !writeThrough_) return;
  EndWriteGroupSlowly();
}

}  // namespace numnorm

#endif  // NUMNORM_TEXTIO_TEXT_CHANNEL_H_
