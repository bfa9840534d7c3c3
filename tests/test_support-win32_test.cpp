// The Windows runner of the end-to-end tests: a program that never ends
// fails its own test, with a message, and is ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace numnorm::testing {
namespace {

TEST(WindowsRunner, EndsAProgramThatDoesNotEndAndSaysSo) {
  // numnorm reading a named pipe that nobody writes or closes waits for
  // ever.
  const std::string pipeName =
      "\\\\.\\pipe\\numnorm-test-" + std::to_string(::GetCurrentProcessId());
  HANDLE pipe =
      ::CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE)
      << "CreateNamedPipe failed with " << ::GetLastError();
  ScratchFolder folder;
  ProcessSetup setup;
  setup.patience = std::chrono::seconds(5);

  std::string message = "(RunProgram returned)";
  try {
    RunProgram(NUMNORM_BINARY, {pipeName, folder.Path("out.txt")}, setup);
  } catch (const std::runtime_error& error) {
    message = error.what();
  }
  ::CloseHandle(pipe);

  const std::string named = std::string(NUMNORM_BINARY) + " (process ";
  ASSERT_EQ(message.rfind(named, 0), 0u) << message;
  const std::string rest = message.substr(named.size());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      rest, match,
      std::regex(R"(([0-9]+)\) was still running after 5000 ms; )"
                 R"(the test ended it)")))
      << message;
  // The program is gone, or going.
  const DWORD id = static_cast<DWORD>(std::stoul(match[1].str()));
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process != nullptr) {
    EXPECT_EQ(::WaitForSingleObject(process, 10000), WAIT_OBJECT_0)
        << "process " << id << " is still running";
    ::CloseHandle(process);
  }
}

}  // namespace
}  // namespace numnorm::testing
