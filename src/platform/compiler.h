/*
** What differs between the compilers that build the system: g++ and clang
** (the Linux program, the test machine and the 386 JOINPAK.COM) and Open
** Watcom's 16-bit wpp (the 8086 JOINPAK.COM).  Everything else in the
** system's sources is written once, in the C++ that all of them take.
**
** wpp's C++ front end knows neither attributes ([[...]] or __attribute__),
** nor "= delete", nor GCC's builtins; its nullptr is broken in two forms
** ("return nullptr;" is refused and "(T *)nullptr" makes it fail inside),
** so the system writes NO_POINTER.
*/
#ifndef JOINPAK_COMPILER_H
#define JOINPAK_COMPILER_H

#ifdef __WATCOMC__

#define NO_RETURN __declspec(noreturn)
#define ALWAYS_INLINE
#define NO_INLINE
/* Only a service's entry needs a BP frame (CALLER_ADDRESS); its own
** calling convention, the default with a frame, says so. */
#pragma aux service_entry frame
#define SERVICE_ENTRY_POINT __declspec(__pragma("service_entry"))
#define NO_POINTER 0

/* A class that is not copied declares its copy operations private and
** defines them nowhere. */
#define NOT_COPYABLE(Class)                                                                        \
private:                                                                                           \
  Class(const Class &);                                                                            \
  Class &operator=(const Class &)

/* The address the running service returns to: a service has a BP frame
** (SERVICE_ENTRY_POINT), with the return address just above the caller's
** BP. */
extern "C" const void *CallerAddress();
#pragma aux CallerAddress = "mov ax, [bp+2]" value[ax] modify exact[ax] nomemory
#define CALLER_ADDRESS() CallerAddress()

/* The resume point: SP, BP and the return address of the call that sets it
** (dos/runtime_watcom.asm).  Jumping back makes that call return again with
** 1.  No register lives across the setting call, so none needs keeping. */
#define RESUME_POINT_SLOTS 3
extern "C" int SetResumePoint(void **slots);
extern "C" __declspec(noreturn) void JumpToResumePoint(void **slots);
#pragma aux SetResumePoint "*" parm[bx] value[ax] modify[ax bx cx dx si di es]
#pragma aux JumpToResumePoint "*" parm[bx] aborts
#define SET_RESUME_POINT(point) SetResumePoint((point).slots)
#define JUMP_TO_RESUME_POINT(point) JumpToResumePoint((point).slots)

/* The block moves, done in line as "rep movsb" and "rep stosb". */
extern "C" void *memcpy(void *to, const void *from, unsigned count);
extern "C" void *memset(void *to, int value, unsigned count);
#pragma intrinsic(memcpy, memset)
#define COPY_MEMORY(to, from, count) memcpy((to), (from), (count))
#define FILL_MEMORY(to, value, count) memset((to), (value), (count))

#else

#define NO_RETURN [[noreturn]]
#define ALWAYS_INLINE __attribute__((always_inline))
#define NO_INLINE __attribute__((noinline))
/* A service's entry names its caller by its own return address, so it is
** never merged into its caller, not even in part, when the whole program is
** optimised at its link. */
#if defined(__clang__) /* which has no noclone, and clones no function it may not inline */
#define SERVICE_ENTRY_POINT __attribute__((noinline))
#else
#define SERVICE_ENTRY_POINT __attribute__((noinline, noclone))
#endif
#define NO_POINTER nullptr

#define NOT_COPYABLE(Class)                                                                        \
  Class(const Class &) = delete;                                                                   \
  Class &operator=(const Class &) = delete

#if defined(__EMSCRIPTEN__)
/* WebAssembly gives no code addresses and has no __builtin_setjmp: a
** service is named by its own name's address, the same on every run, and
** the resume point is the C library's, whose buffer the slots hold. */
#include <setjmp.h>
#define CALLER_ADDRESS() static_cast<const void *>(__func__)
#define RESUME_POINT_SLOTS ((sizeof(jmp_buf) + sizeof(void *) - 1) / sizeof(void *))
#define SET_RESUME_POINT(point) setjmp(*reinterpret_cast<jmp_buf *>((point).slots))
#define JUMP_TO_RESUME_POINT(point) longjmp(*reinterpret_cast<jmp_buf *>((point).slots), 1)
#else
#define CALLER_ADDRESS() __builtin_return_address(0)

/* GCC's own resume point: its buffer of five words holds what the frame
** needs. */
#define RESUME_POINT_SLOTS 5
#define SET_RESUME_POINT(point) __builtin_setjmp((point).slots)
#define JUMP_TO_RESUME_POINT(point) __builtin_longjmp((point).slots, 1)
#endif

#define COPY_MEMORY(to, from, count) __builtin_memcpy((to), (from), (count))
#define FILL_MEMORY(to, value, count) __builtin_memset((to), (value), (count))

#endif

#endif
