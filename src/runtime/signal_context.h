// Inside the POSIX fault handler: what a signal handler's context holds.
// One file per system reads it (signal_context-linux.cpp: glibc's register
// names), chosen by the build. Both are safe in a signal handler.
#ifndef NUMNORM_RUNTIME_SIGNAL_CONTEXT_H_
#define NUMNORM_RUNTIME_SIGNAL_CONTEXT_H_

#include <cstdint>

namespace numnorm {

/// The instruction at which the signal struck, from the context (a
/// ucontext_t) that the handler was given; nullptr on a processor the file
/// does not know.
const void* ProgramCounter(const void* context);

/// The stack pointer at that instruction; 0 on a processor the file does
/// not know.
std::uintptr_t StackPointer(const void* context);

}  // namespace numnorm

#endif  // NUMNORM_RUNTIME_SIGNAL_CONTEXT_H_
