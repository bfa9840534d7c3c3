#include "textio/text_channel.h"

#include <cstring>

#include "textio/stop_byte_marks.h"

namespace numnorm {

constinit thread_local std::int32_t IoStatus = 0;

constinit TextChannel StandardOutput{TextChannel::StandardOutputTag{}};

using stop_bytes::kCarriageReturn;
using stop_bytes::kEndOfInput;
using stop_bytes::kLineFeed;

void TextChannel::BindName(std::string_view path) {
  nameTooLong_ = path.size() >= sizeof name_;
  std::size_t length = nameTooLong_ ? 0 : path.size();
  std::memcpy(name_, path.data(), length);
  name_[length] = '\0';
  named_ = true;
  standardHandle_ = false;
  writeThrough_ = false;
  state_ = State::kClosed;
  handle_ = platform::kNoHandle;
}

// Takes the handle that the name stands for: the named file, or, for an
// empty name and where there is one, the standard handle. Without one, the
// code is in IoStatus.
bool TextChannel::TakeHandle(int (*open)(const char*, platform::Handle*),
                             platform::Handle (*standard)()) {
  if (!named_) {
    IoStatus = kNotNamed;
    return false;
  }
  if (nameTooLong_) {
    IoStatus = platform::kFilenameTooLong;
    return false;
  }
  standardHandle_ = standard != nullptr && name_[0] == '\0';
  if (standardHandle_) {
    handle_ = standard();
    return true;
  }
  int code = open(name_, &handle_);
  if (code != 0) {
    IoStatus = code;
    return false;
  }
  return true;
}

void TextChannel::OpenForReading() {
  // The run reads no standard input by an empty name: such a name is opened
  // as a file, and no file has it.
  if (!TakeHandle(platform::OpenForReading, nullptr)) return;
  // No byte is in the buffer: the first reading step fills it.
  state_ = State::kReading;
  end_ = 0;
}

void TextChannel::OpenForWriting() {
  if (!TakeHandle(platform::OpenForWriting, platform::StandardOutputHandle)) {
    return;
  }
  int type = platform::GetFileType(handle_);
  if (type == platform::kFileTypeUnknown) {
    platform::Close(handle_);
    handle_ = platform::kNoHandle;
    IoStatus = kNotOpenForWriting;
    return;
  }
  // What goes to a device that nobody can read is written in blocks, as
  // to a file: no one can tell.
  writeThrough_ =
      type == platform::kFileTypeChar && !platform::IsNullDevice(handle_);
  state_ = State::kWriting;
  position_ = 0;
}

// Reads the next block into the buffer. An empty read is the end of the
// input for good: it is kept as a 0x1A at the read position, so the end and
// a 0x1A in the data are one thing and the system is not asked again. A
// failed read ends the step as at the end, but a later step reads again.
bool TextChannel::Fill() {
  std::uint32_t count = 0;
  int code = platform::Read(handle_, buffer_, kBufferSize, &count);
  position_ = 0;
  if (code != 0) {
    IoStatus = code;
    end_ = 0;
    return false;
  }
  if (count == 0) {
    buffer_[0] = kEndOfInput;
    count = 1;
  }
  end_ = count;
  static_assert(kBufferSize == stop_bytes::kMarkedBytes);
  stops_ = stop_bytes::MarkStopBytes(buffer_, count);
  return true;
}

// The next byte, or -1 at the end of the input (which is not consumed).
int TextChannel::NextByte() {
  if (position_ >= end_ && !Fill()) return -1;
  unsigned char byte = buffer_[position_];
  if (byte == kEndOfInput) return -1;
  ++position_;
  return byte;
}

void TextChannel::ReadLineText(Line& line) {
  line.Clear();
  if (state_ != State::kReading) {
    IoStatus = kNotOpenForReading;
    return;
  }
  for (;;) {
    if (position_ >= end_ && !Fill()) return;
    std::uint32_t stop = stop_bytes::NextMark(stops_, position_, end_);
    // A slack copy may read past the buffer's end into its slack.
    static_assert(sizeof buffer_ >= kBufferSize + Line::kSlack);
    line.AppendFromSlack(buffer_ + position_, stop - position_);
    position_ = stop;
    if (stop == end_) continue;
    if (buffer_[stop] != kCarriageReturn) return;  // LF or 0x1A: left unread
    if (position_ + 1 < end_) {
      if (buffer_[position_ + 1] == kLineFeed) return;  // CR LF left unread
      ++position_;                                      // a lone CR is dropped
      continue;
    }
    // The CR ends the buffer: whether an LF follows shows after a fill, and
    // then only that LF is left unread.
    if (!Fill()) return;
    if (buffer_[0] == kLineFeed) return;
  }
}

void TextChannel::SkipLineEndSlowly() {
  if (state_ != State::kReading) {
    IoStatus = kNotOpenForReading;
    return;
  }
  // A line end, LF or CR LF, ends at its LF; a lone CR is passed over.
  for (;;) {
    int byte = NextByte();
    if (byte < 0 || byte == kLineFeed) return;
  }
}

bool TextChannel::AtEndSlowly() {
  if (state_ != State::kReading) {
    IoStatus = kNotOpenForReading;
    return true;
  }
  // A byte in the buffer was looked at by AtEnd itself.
  if (NextByte() < 0) return true;
  --position_;
  return false;
}

// A channel that is not open for writing stores 105 and takes nothing;
// StandardOutput opens itself here at its first write, and again at the
// next write after a failed opening.
bool TextChannel::IsWritable() {
  if (state_ == State::kWriting) return true;
  // StandardOutput never reads (its empty name opens no file for reading),
  // so it is closed here.
  if (standardOutput_) {
    OpenForWriting();
    if (state_ == State::kWriting) return true;
  }
  IoStatus = kNotOpenForWriting;
  return false;
}

void TextChannel::WriteTextSlowly(std::string_view text) {
  if (!IsWritable()) return;
  for (;;) {
    std::size_t room = kBufferSize - position_;
    std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + position_, text.data(), count);
    position_ += static_cast<std::uint32_t>(count);
    text.remove_prefix(count);
    if (position_ < kBufferSize) return;
    int code = WriteOutPending();
    if (code != 0) {
      IoStatus = code;  // the rest of the text is dropped
      return;
    }
    if (text.empty()) return;
  }
}

void TextChannel::WriteByteSlowly(unsigned char byte) {
  if (!IsWritable()) return;
  if (position_ == kBufferSize) {
    int code = WriteOutPending();
    if (code != 0) {
      IoStatus = code;  // the byte is dropped
      return;
    }
  }
  buffer_[position_++] = byte;
}

void TextChannel::EndWriteGroupSlowly() {
  // EndWriteGroup passes a channel that writes in blocks by: one that
  // writes comes here only to write through.
  if (state_ == State::kWriting) {
    int code = WriteOutPending();
    if (code != 0) IoStatus = code;
  } else if (state_ == State::kClosed && !standardOutput_) {
    IoStatus = kNotOpen;
  }
}

int TextChannel::WriteOutPending() {
  if (state_ != State::kWriting || position_ == 0) return 0;
  std::uint32_t count = position_;
  position_ = 0;
  return platform::Write(handle_, buffer_, count);
}

void TextChannel::CloseChannel() {
  if (state_ == State::kClosed) {
    IoStatus = kNotOpen;
    return;
  }
  if (state_ == State::kWriting) {
    int code = WriteOutPending();
    if (code != 0) {
      IoStatus = code;
      return;
    }
  }
  // The process keeps its standard output: the channel stays open on it as
  // the console.
  if (standardHandle_) return;
  state_ = State::kClosed;
  int code = platform::Close(handle_);
  handle_ = platform::kNoHandle;
  if (code != 0) IoStatus = code;
}

}  // namespace numnorm
