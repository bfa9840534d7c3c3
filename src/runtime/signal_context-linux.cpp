// The registers of a signal's context as glibc's <ucontext.h> names them on
// Linux (REG_RIP, arm_pc, psw.addr...), for each processor Debian builds
// for.
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "runtime/signal_context.h"

namespace numnorm {

namespace {

// The registers that the C library's headers give no name: the stack
// pointer is $29 ($sp) on MIPS; on 64-bit POWER the saved registers are
// the kernel's pt_regs, r1 the stack pointer and 32 the next instruction.
#if defined(__mips__)
constexpr int kMipsSp = 29;
#elif defined(__powerpc64__)
constexpr int kPowerSp = 1;
constexpr int kPowerNip = 32;
#endif

}  // namespace

const void* ProgramCounter(const void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
  // A register holds the address as an integer.
  // NOLINTBEGIN(performance-no-int-to-ptr)
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(machine->gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(machine->gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(machine->pc);
#elif defined(__s390x__)
  return reinterpret_cast<const void*>(machine->psw.addr);
#elif defined(__arm__)
  return reinterpret_cast<const void*>(machine->arm_pc);
#elif defined(__mips__)
  return reinterpret_cast<const void*>(machine->pc);
#elif defined(__powerpc64__)
  return reinterpret_cast<const void*>(machine->gp_regs[kPowerNip]);
#elif defined(__riscv)
  return reinterpret_cast<const void*>(machine->__gregs[REG_PC]);
#else
  (void)machine;
  return nullptr;
#endif
  // NOLINTEND(performance-no-int-to-ptr)
}

std::uintptr_t StackPointer(const void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->gregs[REG_RSP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(machine->gregs[REG_ESP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine->sp);
#elif defined(__s390x__)
  return static_cast<std::uintptr_t>(machine->gregs[15]);
#elif defined(__arm__)
  return static_cast<std::uintptr_t>(machine->arm_sp);
#elif defined(__mips__)
  return static_cast<std::uintptr_t>(machine->gregs[kMipsSp]);
#elif defined(__powerpc64__)
  return static_cast<std::uintptr_t>(machine->gp_regs[kPowerSp]);
#elif defined(__riscv)
  return static_cast<std::uintptr_t>(machine->__gregs[REG_SP]);
#else
  (void)machine;
  return 0;
#endif
}

}  // namespace numnorm
