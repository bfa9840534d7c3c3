// The processor faults and stop requests that end a run, by exception code.
#ifndef NUMNORM_RUNTIME_FAULT_MAP_H_
#define NUMNORM_RUNTIME_FAULT_MAP_H_

#include <cstdint>

namespace numnorm {

/// Exception codes as Windows names them; the POSIX fault handler turns a
/// signal into one of these first.
enum ExceptionCode : std::uint32_t {
  kAccessViolation = 0xC0000005,
  kArrayBoundsExceeded = 0xC000008C,
  kFloatDenormalOperand = 0xC000008D,
  kFloatDivideByZero = 0xC000008E,
  kFloatInexactResult = 0xC000008F,
  kFloatInvalidOperation = 0xC0000090,
  kFloatOverflow = 0xC0000091,
  kFloatStackCheck = 0xC0000092,
  kFloatUnderflow = 0xC0000093,
  kIntegerDivideByZero = 0xC0000094,
  kIntegerOverflow = 0xC0000095,
  kPrivilegedInstruction = 0xC0000096,
  kStackOverflow = 0xC00000FD,
  kControlCExit = 0xC000013A,
};

struct FaultMapEntry {
  std::uint32_t code;
  int number;
};

inline constexpr FaultMapEntry FaultMap[] = {
    {kAccessViolation, 216},      {kArrayBoundsExceeded, 201},
    {kFloatDenormalOperand, 206}, {kFloatDivideByZero, 200},
    {kFloatInexactResult, 207},   {kFloatInvalidOperation, 207},
    {kFloatOverflow, 205},        {kFloatStackCheck, 207},
    {kFloatUnderflow, 206},       {kIntegerDivideByZero, 200},
    {kIntegerOverflow, 215},      {kPrivilegedInstruction, 218},
    {kStackOverflow, 202},        {kControlCExit, 217},
};

/// The run-time error number of an exception code that FaultMap does not
/// hold.
inline constexpr int kOtherFault = 255;

/// The run-time error number of an exception code.
constexpr int FaultNumber(std::uint32_t code) {
  for (const FaultMapEntry& entry : FaultMap) {
    if (entry.code == code) return entry.number;
  }
  return kOtherFault;
}

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_FAULT_MAP_H_
