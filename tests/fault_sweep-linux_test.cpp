// Every file and descriptor call of a whole run failed in turn: each run
// below is recorded once, then made again with its k-th call failing, with
// each error that call can give on Linux, and what the run leaves is held
// against a model of its own: the exit status that the manual gives for the
// error, the console with the report last and whole, the output a prefix
// of the literal model's output in whole blocks, the input unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "end_to_end_rows.h"
#include "linux_end_to_end-posix.h"
#include "literal_normaliser.h"
#include "runtime/run_time_frame.h"
#include "system_calls_override-posix.h"
#include "test_support.h"

namespace numnorm {
namespace {

using testing::Fault;
using testing::MaskedReport;
using testing::MaskReportAddress;
using testing::ProcessResult;
using testing::ProcessSetup;
using testing::RecordedCall;
using testing::ScratchFolder;

enum class Console { kPipe, kFile, kTerminal, kNullDevice };

struct SweepRun {
  const char* name;
  std::string input;
  Console console = Console::kPipe;
  std::optional<std::string> outputBefore = std::nullopt;
  bool inputMissing = false;
  bool outputFolderMissing = false;
};

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::vector<SweepRun>& SweepRuns() {
  // 127 bytes, so that the CR of their line end is the last byte of the
  // first read and the LF the first of the second.
  static const std::string kFirstRead = Repeated("1 ", 63) + "7";
  static const std::vector<SweepRun> runs = {
      {.name = "EmptyInput", .input = ""},
      {.name = "ShortLines", .input = "3, 14;7\nabc\r\n\r\n12 5 x\n9"},
      {.name = "CrLfAcrossTwoReads",
       .input = kFirstRead + "\r\n45 6\r\n" + std::string(200, '8') + "\n7"},
      {.name = "ControlZInTheMiddle",
       .input = "1 2\r\n3\x1a"
                "4\r\n5\n"},
      // Few one-digit groups: the literal model takes time for each.
      {.name = "LineOf300KB",
       .input = Repeated(Repeated("12 34,", 1666) + "5 ", 30) + "\n7\n"},
      {.name = "ExistingOutput",
       .input = "5 6\n7\n",
       .outputBefore = std::string(300, 'x') + "\r\n"},
      {.name = "ConsoleOnAFile",
       .input = Repeated("7\n", 60),
       .console = Console::kFile},
      {.name = "ConsoleOnATerminal",
       .input = "1\n2 3\n45\n6,7\n8",
       .console = Console::kTerminal},
      {.name = "ConsoleOnTheNullDevice",
       .input = Repeated("7\n", 60),
       .console = Console::kNullDevice},
      {.name = "OutputInAMissingFolder",
       .input = "1\n",
       .outputFolderMissing = true},
      {.name = "MissingInput", .input = "", .inputMissing = true},
  };
  return runs;
}

// A run shows as its name in the test's messages.
void PrintTo(const SweepRun& run, std::ostream* out) { *out << run.name; }

// The model of a run.

// The input's lines, without their line ends: LF or CR LF ends a line, a
// lone CR is dropped, 0x1A or the end ends the input, and an empty input
// is one empty line. With the offset at which each line starts, and after
// a last line end, the offset at which another would.
struct Split {
  std::vector<std::string> lines;
  std::vector<std::size_t> starts;
};

Split SplitLines(std::string input) {
  input = input.substr(0, input.find('\x1a'));
  Split split;
  std::size_t at = 0;
  bool ended = false;  // by a line end
  do {
    split.starts.push_back(at);
    std::string line;
    for (; at < input.size() && input[at] != '\n'; ++at) {
      if (input[at] == '\r' && at + 1 < input.size() && input[at + 1] == '\n')
        break;
      if (input[at] != '\r') line += input[at];
    }
    if (at < input.size() && input[at] == '\r') ++at;
    ended = at < input.size() && input[at] == '\n';
    if (ended) ++at;
    split.lines.push_back(line);
  } while (at < input.size());
  if (ended) split.starts.push_back(at);
  return split;
}

// What a run leaves: its status, its console (the report's address
// masked) and its output file (nullopt: there is none).
struct Outcome {
  int status = 0;
  std::string console;
  std::optional<std::string> output;
};

// The model of a run: what it leaves, where its lines start in the input
// and where they end in the output.
struct Model {
  Outcome outcome;
  std::vector<std::size_t> inputStarts;
  std::vector<std::size_t> outputEnds;
};

Model ModelOf(const SweepRun& run) {
  Model model;
  if (run.inputMissing) {
    model.outcome = {2, MaskedReport(2), run.outputBefore};
    return model;
  }
  if (run.outputFolderMissing) {
    model.outcome = {3, MaskedReport(3), std::nullopt};
    return model;
  }
  Split split = SplitLines(run.input);
  std::string output;
  for (const std::string& line : split.lines) {
    output += testing::LiteralModel::Normalise(line) + "\r\n";
    model.outputEnds.push_back(output.size());
  }
  model.outcome = {0, testing::Success(static_cast<int>(split.lines.size())),
                   output};
  model.inputStarts = split.starts;
  return model;
}

// The exit status of a call that failed with error, as the manual's EXIT
// STATUS section gives it.
int ManualStatus(int error, bool folderExists) {
  switch (error) {
    case ENOENT:
      return folderExists ? 2 : 3;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case ENOMEM:
      return 8;
    case ETXTBSY:
    case EBUSY:
      return 32;
    case ENOSPC:
    case EDQUOT:
      return 112;
    case ENAMETOOLONG:
      return 206;
    case EFBIG:
      return 223;
    case EPIPE:
      return 232;
    default:  // EIO, EAGAIN, ELOOP, ENOLCK: any other system error
      return 31;
  }
}

// One way of failing a call.
struct Variant {
  Fault::How how;
  int error;
};

std::string VariantName(const Variant& variant) {
  std::string error = variant.error ? strerrorname_np(variant.error) : "";
  switch (variant.how) {
    case Fault::kShort:
      return "short";
    case Fault::kZero:
      return "zero bytes";
    case Fault::kShortThenError:
      return "short, then " + error;
    case Fault::kError:
      break;
  }
  return error;
}

constexpr Variant Error(int error) { return {Fault::kError, error}; }

// The ways each call can fail on Linux, as far as they can happen to the
// call as this program makes it (its man page's list, less what cannot).
std::vector<Variant> VariantsOf(const RecordedCall& call, Console console) {
  const Variant interrupted = Error(EINTR);
  const Variant shortened = {Fault::kShort, 0};
  const Variant zero = {Fault::kZero, 0};
  if (call.kind == "open" && call.target == "input") {
    return {interrupted,   Error(ENOENT),      Error(ENOTDIR), Error(EACCES),
            Error(EPERM),  Error(ELOOP),       Error(EMFILE),  Error(ENFILE),
            Error(ENOMEM), Error(ENAMETOOLONG)};
  }
  if (call.kind == "open" && call.target == "output") {
    return {interrupted,   Error(ENOENT), Error(ENOTDIR),     Error(EACCES),
            Error(EPERM),  Error(EROFS),  Error(EISDIR),      Error(ETXTBSY),
            Error(ELOOP),  Error(EMFILE), Error(ENFILE),      Error(ENOMEM),
            Error(ENOSPC), Error(EDQUOT), Error(ENAMETOOLONG)};
  }
  if (call.kind == "stat") {
    return {interrupted,  Error(ENOENT),       Error(ENOTDIR), Error(EACCES),
            Error(ELOOP), Error(ENAMETOOLONG), Error(ENOMEM)};
  }
  if (call.kind == "fstat") return {interrupted, Error(ENOMEM)};
  if (call.kind.starts_with("fcntl")) return {interrupted};
  if (call.kind == "flock") {
    return {interrupted, Error(EWOULDBLOCK), Error(ENOLCK)};
  }
  if (call.kind == "ftruncate") {
    return {interrupted, Error(EIO), Error(EPERM), Error(ETXTBSY)};
  }
  if (call.kind == "read") return {interrupted, Error(EIO), shortened};
  if (call.kind == "close") {
    if (call.target == "output") {
      return {interrupted, Error(EIO), Error(ENOSPC), Error(EDQUOT)};
    }
    return {interrupted, Error(EIO)};
  }
  if (call.kind != "write") return {};
  std::vector<Variant> variants = {interrupted};
  if (call.target == "1" && console == Console::kNullDevice) return variants;
  if (call.target == "1" && console == Console::kPipe) {
    variants.insert(variants.end(), {Error(EPIPE),
                                     Error(EAGAIN),
                                     Error(EIO),
                                     {Fault::kShortThenError, EPIPE}});
  } else if (call.target == "1" && console == Console::kTerminal) {
    variants.insert(variants.end(),
                    {Error(EIO), Error(EAGAIN), {Fault::kShortThenError, EIO}});
  } else {
    variants.insert(variants.end(), {Error(ENOSPC),
                                     Error(EDQUOT),
                                     Error(EFBIG),
                                     Error(EIO),
                                     {Fault::kShortThenError, ENOSPC}});
  }
  variants.push_back(zero);
  if (call.size >= 2) variants.push_back(shortened);
  return variants;
}

// What a run with one failed call must leave.
struct Expected {
  int status = 0;
  // The console bytes before the report, or all of them without one.
  std::string console;
  bool report = false;
  // Between console and the report: nothing, or up to a block of counts
  // (digits and CRs), what a failed write-out of the console's own left.
  enum Pending { kNone, kAnyCounts } pending = kNone;
  std::optional<std::string> output;
};

// The model's whole result.
Expected Whole(const Outcome& model) {
  Expected whole;
  whole.status = model.status;
  whole.console = model.console;
  whole.output = model.output;
  return whole;
}

std::size_t FirstIndex(const std::vector<RecordedCall>& calls,
                       const std::string& kind, const std::string& target) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == kind && calls[i].target == target) return i;
  }
  return SIZE_MAX;
}

// The bytes that the calls before `before` wrote to target.
std::size_t WrittenBefore(const std::vector<RecordedCall>& calls,
                          std::size_t before, const std::string& target) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < before; ++i) {
    if (calls[i].kind == "write" && calls[i].target == target)
      bytes += calls[i].size;
  }
  return bytes;
}

// How many lines a run that stops at the call has counted on the console:
// all of them once the input is closed; before the first read none; at a
// fill, the lines before the one that needs the fill's first byte (at the
// start of a line, the end-of-input test of the line before it needs it);
// at a block of the output, the lines before the one that fills it.
int CountedBefore(const SweepRun& run, const Model& model,
                  const std::vector<RecordedCall>& calls, std::size_t at) {
  const RecordedCall& call = calls[at];
  if (at >= FirstIndex(calls, "close", "input")) {
    return static_cast<int>(model.outputEnds.size());
  }
  int counted = 0;
  if (call.kind == "read" && call.target == "input") {
    std::size_t fills = 0;
    for (std::size_t i = 0; i < at; ++i) {
      fills += calls[i].kind == "read" && calls[i].target == "input";
    }
    const std::size_t offset = std::min(fills * 128, run.input.size());
    for (std::size_t start : model.inputStarts) counted += start <= offset;
    return counted - 1;
  }
  if (call.kind == "write" && call.target == "output") {
    const std::size_t end = WrittenBefore(calls, at, "output") + call.size;
    for (std::size_t lineEnd : model.outputEnds) counted += lineEnd < end;
  }
  return counted;
}

Expected Expect(const SweepRun& run, const Model& whole,
                const std::vector<RecordedCall>& calls, std::size_t at,
                const Variant& variant) {
  const Outcome& model = whole.outcome;
  const RecordedCall& call = calls[at];
  // Retried, or no failure: the whole result.
  if (variant.error == EINTR || variant.how == Fault::kShort) {
    return Whole(model);
  }
  // The first call on the output once it is open (an opening that fails
  // creates nothing), its truncation, the opening of the input and its
  // first read.
  const std::size_t opened = FirstIndex(calls, "fstat", "output");
  const std::size_t truncated = FirstIndex(calls, "ftruncate", "output");
  const std::size_t inputOpened = FirstIndex(calls, "open", "input");
  const std::size_t firstRead = FirstIndex(calls, "read", "input");
  Expected stop;
  stop.status = variant.how == Fault::kZero ? 31
                : call.kind == "flock" && variant.error == EWOULDBLOCK
                    ? 32
                    : ManualStatus(variant.error, call.target != "output" ||
                                                      !run.outputFolderMissing);
  stop.console = testing::Counts(1, CountedBefore(run, whole, calls, at));
  stop.report = true;
  // The output as a stop at this call leaves it: as it was until it is
  // truncated (a new one empty), then the blocks written before.
  stop.output =
      model.output.value_or("").substr(0, WrittenBefore(calls, at, "output"));
  if (at < opened) {
    stop.output = run.outputBefore;
  } else if (at <= truncated) {
    stop.output = run.outputBefore.value_or("");
  }
  std::size_t earlier = 0;  // calls of the same kind on the same target
  for (std::size_t i = 0; i < at; ++i) {
    earlier += calls[i].kind == call.kind && calls[i].target == call.target;
  }
  const bool standard = call.target.size() == 1;  // "0" to "2"
  if (call.kind == "stat") {
    // The folder is looked at to tell a missing file from a missing
    // folder; a folder that cannot be looked at is missing.
    if (call.target == "folder") {
      stop.status = 3;
      return stop;
    }
    // Whether a console on a file is one of the run's files: a name that
    // leads nowhere is none of them; one that cannot be looked at stops
    // the run, and standard output takes nothing. Later, whether the
    // output exists matters only where it is read-only.
    if (at < inputOpened && variant.error == ENOMEM) {
      stop.report = false;
      return stop;
    }
    return Whole(model);
  }
  if (call.kind == "fstat" && standard) {
    if (at < firstRead) {
      // Whether a standard descriptor writes the input or the output: one
      // that cannot be looked at stops the run, and where that is standard
      // output, it takes nothing, not even the report.
      stop.report = call.target != "1";
      return stop;
    }
    std::size_t typed = 0;  // fstat of standard output since the loop began
    for (std::size_t i = firstRead; i < at; ++i) {
      typed += calls[i].kind == "fstat" && calls[i].target == "1";
    }
    // Whether a character device is the null device: what is written
    // there is seen either way.
    if (typed > 0) return Whole(model);
    // The console's type unknown: no usable console, and its handle is
    // closed, as the channel closes any handle of unknown type, so the
    // report is lost.
    stop.status = 105;
    stop.report = false;
    return stop;
  }
  if (call.kind == "fstat" && call.target == "output" && earlier == 1) {
    stop.status = 105;  // the output's type unknown
    return stop;
  }
  if (call.kind == "write" && call.target == "1") {
    // What a write that the system took half of before it failed left on
    // the console: standard output is never cut back.
    const std::size_t taken =
        WrittenBefore(calls, at, "1") +
        (variant.how == Fault::kShortThenError ? call.size / 2 : 0);
    bool last = true;
    for (std::size_t i = at + 1; i < calls.size(); ++i) {
      last = last && !(calls[i].kind == "write" && calls[i].target == "1");
    }
    if (last && (model.status != 0 || run.console != Console::kTerminal)) {
      // The report, or the console's last block at the end: its failure
      // is ignored, and the bytes are lost.
      Expected lost = Whole(model);
      lost.console = model.console.substr(0, taken);
      return lost;
    }
    stop.console = model.console.substr(0, taken);
    stop.pending = Expected::kAnyCounts;
  }
  return stop;
}

std::string Describe(const std::optional<std::string>& bytes) {
  return bytes ? testing::HexDump(*bytes) : "(no file)";
}

// Why what a run left differs from what was expected; empty if it does not.
std::string Mismatch(const Expected& expected, const Outcome& got,
                     bool consoleSeen) {
  std::string why;
  if (got.status != expected.status) {
    why += " status " + std::to_string(got.status) + ", expected " +
           std::to_string(expected.status) + ";";
  }
  static const std::set<int> listed = testing::ManualExitStatuses();
  if (listed.count(expected.status) == 0) {
    why += " status " + std::to_string(expected.status) + " not in the manual;";
  }
  if (consoleSeen) {
    bool right = got.console == expected.console;
    const std::string report = MaskedReport(expected.status);
    if (expected.report) {
      right = got.console.ends_with(report) &&
              got.console.starts_with(expected.console);
      if (right) {
        std::string pending = got.console.substr(
            expected.console.size(),
            got.console.size() - expected.console.size() - report.size());
        right = pending.size() < 128 &&
                (expected.pending != Expected::kNone || pending.empty());
        for (char byte : pending) {
          right = right && ((byte >= '0' && byte <= '9') || byte == '\r');
        }
      }
    }
    if (!right) {
      why += " console " + testing::HexDump(got.console) + ", expected " +
             testing::HexDump(expected.console) +
             (expected.report ? " then the report;" : ";");
    }
  }
  if (got.output != expected.output) {
    why += " output " + Describe(got.output) + ", expected " +
           Describe(expected.output) + ";";
  }
  return why;
}

class FaultSweep : public ::testing::TestWithParam<SweepRun> {
 protected:
  void SetUp() override {
    const SweepRun& run = GetParam();
    in_ = folder_.Path(run.inputMissing ? "absent" : "in");
    out_ = folder_.Path(run.outputFolderMissing ? "missing/out" : "out");
    if (run.console == Console::kTerminal) {
      terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
      ASSERT_GE(terminal_, 0);
      ASSERT_EQ(::grantpt(terminal_), 0);
      ASSERT_EQ(::unlockpt(terminal_), 0);
      terminalName_ = ::ptsname(terminal_);
    }
  }

  void TearDown() override {
    if (terminal_ >= 0) ::close(terminal_);
  }

  // What a terminal's other end has received since the last call.
  std::string TerminalBytes() const {
    std::string received;
    for (;;) {
      struct pollfd end = {terminal_, POLLIN, 0};
      if (::poll(&end, 1, 2000) <= 0) break;
      char buffer[512];
      ssize_t got = ::read(terminal_, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the program's end is closed and read
      received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
  }

  // The run with fault, its calls recorded in record unless it is empty.
  Outcome Run(const Fault& fault, const std::string& record = "") {
    const SweepRun& run = GetParam();
    if (!run.inputMissing) testing::WriteFileBytes(in_, run.input);
    ::unlink(out_.c_str());
    if (run.outputBefore) testing::WriteFileBytes(out_, *run.outputBefore);
    ProcessSetup setup;
    const std::string consoleFile = folder_.Path("console");
    if (run.console == Console::kFile) setup.standardOutputPath = consoleFile;
    if (run.console == Console::kNullDevice)
      setup.standardOutputPath = "/dev/null";
    if (run.console == Console::kTerminal) {
      setup.inChild = [this] {
        testing::RawTerminalAsStandardOutput(terminalName_);
      };
    }
    ProcessResult result = testing::RunInChild(
        [&] {
          int recordFd = -1;
          if (!record.empty()) {
            recordFd = ::open(record.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          }
          testing::SystemCallsOverride calls;
          calls.Record({in_, out_, fault, recordFd});
          InstallRunTimeFrame(FailRun);
          const char* arguments[] = {in_.c_str(), out_.c_str()};
          ConversionRun(arguments);
        },
        setup);
    Outcome outcome = {result.exitStatus, result.console, std::nullopt};
    if (run.console == Console::kFile)
      outcome.console = testing::ReadFileBytes(consoleFile);
    if (run.console == Console::kTerminal) outcome.console = TerminalBytes();
    outcome.console = MaskReportAddress(outcome.console);
    if (testing::FileExists(out_))
      outcome.output = testing::ReadFileBytes(out_);
    // The input is never changed.
    if (run.inputMissing) {
      EXPECT_FALSE(testing::FileExists(in_));
    } else {
      EXPECT_EQ(testing::ReadFileBytes(in_), run.input);
    }
    return outcome;
  }

  ScratchFolder folder_;
  std::string in_;
  std::string out_;
  int terminal_ = -1;
  std::string terminalName_;
};

// The occurrences of a call that are failed: all of up to 30, otherwise
// the first 5, the last 5 and 20 spread between.
std::vector<std::size_t> Sampled(const std::vector<std::size_t>& occurrences) {
  const std::size_t n = occurrences.size();
  if (n <= 30) return occurrences;
  std::set<std::size_t> picked;
  for (std::size_t j = 0; j < 5; ++j) {
    picked.insert(occurrences[j]);
    picked.insert(occurrences[n - 1 - j]);
  }
  for (std::size_t j = 0; j < 20; ++j) {
    picked.insert(occurrences[5 + j * (n - 11) / 19]);
  }
  return {picked.begin(), picked.end()};
}

TEST_P(FaultSweep, EveryCallFailedInTurn) {
  const SweepRun& run = GetParam();
  const Model model = ModelOf(run);
  const bool consoleSeen = run.console != Console::kNullDevice;
  const std::string recordPath = folder_.Path("record");

  // The run as it goes when nothing fails, and the calls it makes.
  Outcome baseline = Run({}, recordPath);
  const std::vector<RecordedCall> calls = testing::ReadRecord(recordPath);
  ASSERT_EQ(Mismatch(Whole(model.outcome), baseline, consoleSeen), "");
  ASSERT_FALSE(calls.empty());

  std::map<std::string, std::vector<std::size_t>> occurrences;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    occurrences[calls[i].kind + " " + calls[i].target].push_back(i);
  }
  std::size_t cases = 0;
  std::vector<std::string> failures;
  std::string kinds;
  for (const auto& [kind, indices] : occurrences) {
    std::set<std::string> names;
    for (std::size_t at : Sampled(indices)) {
      for (const Variant& variant : VariantsOf(calls[at], run.console)) {
        names.insert(VariantName(variant));
        const Fault fault = {at + 1, variant.how, variant.error};
        const Outcome got = Run(fault);
        const Expected expected = Expect(run, model, calls, at, variant);
        ++cases;
        std::string why = Mismatch(expected, got, consoleSeen);
        if (!why.empty()) {
          failures.push_back("call " + std::to_string(at + 1) + " (" + kind +
                             ", " + VariantName(variant) + "):" + why);
        }
      }
    }
    std::string list;
    for (const std::string& name : names)
      list += (list.empty() ? "" : ",") + name;
    kinds +=
        " " + kind + " x" + std::to_string(indices.size()) + " [" + list + "];";
  }
  std::cout << "[ sweep    ] " << run.name << ": " << calls.size() << " calls;"
            << kinds << " " << cases << " cases, " << cases - failures.size()
            << " passed, " << failures.size() << " failed\n";
  std::string shown;
  for (std::size_t i = 0; i < failures.size() && i < 40; ++i) {
    shown += failures[i] + "\n";
  }
  EXPECT_TRUE(failures.empty())
      << failures.size() << " of " << cases << " cases differ from the model:\n"
      << shown;
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep, ::testing::ValuesIn(SweepRuns()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace numnorm
