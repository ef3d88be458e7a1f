// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// The __atomic_* functions Clang calls on ARMv5TE (armel), which has no
// atomic instructions: Clang inlines no atomic operation there and calls
// these instead. GCC's libatomic.a has them, but selects its versions with
// IFUNC relocations, which a static PIE with musl cannot have. These are
// built on the __sync_* functions of GCC's libgcc.a, which use the Linux
// kernel's user helpers (__kuser_cmpxchg, __kuser_memory_barrier): atomic
// on every ARM processor Linux runs on. Every operation is sequentially
// consistent, whatever order is asked for. Loads and stores of naturally
// aligned objects of up to four bytes are single-copy atomic on ARM, and
// are fenced on both sides.
#include <stdbool.h>
#include <stdint.h>

// __sync_fetch_and_nand gives ~(old & operand), as __atomic_fetch_nand does.
#pragma clang diagnostic ignored "-Wsync-fetch-and-nand-semantics-changed"

#define GREET_ATOMIC_OP(n, type, name, sync)                                         \
  type __atomic_fetch_##name##_##n(volatile void* object, type operand, int order);  \
  type __atomic_fetch_##name##_##n(volatile void* object, type operand, int order) { \
    (void)order;                                                                     \
    return __sync_fetch_and_##sync((volatile type*)object, operand);                 \
  }                                                                                  \
  type __atomic_##name##_fetch_##n(volatile void* object, type operand, int order);  \
  type __atomic_##name##_fetch_##n(volatile void* object, type operand, int order) { \
    (void)order;                                                                     \
    return __sync_##sync##_and_fetch((volatile type*)object, operand);               \
  }

#define GREET_ATOMIC(n, type)                                                             \
  type __atomic_load_##n(const volatile void* object, int order);                         \
  type __atomic_load_##n(const volatile void* object, int order) {                        \
    (void)order;                                                                          \
    __sync_synchronize();                                                                 \
    type value = *(const volatile type*)object;                                           \
    __sync_synchronize();                                                                 \
    return value;                                                                         \
  }                                                                                       \
  void __atomic_store_##n(volatile void* object, type value, int order);                  \
  void __atomic_store_##n(volatile void* object, type value, int order) {                 \
    (void)order;                                                                          \
    __sync_synchronize();                                                                 \
    *(volatile type*)object = value;                                                      \
    __sync_synchronize();                                                                 \
  }                                                                                       \
  type __atomic_exchange_##n(volatile void* object, type value, int order);               \
  type __atomic_exchange_##n(volatile void* object, type value, int order) {              \
    (void)order;                                                                          \
    type old;                                                                             \
    do {                                                                                  \
      old = *(volatile type*)object;                                                      \
    } while (!__sync_bool_compare_and_swap((volatile type*)object, old, value));          \
    return old;                                                                           \
  }                                                                                       \
  bool __atomic_compare_exchange_##n(volatile void* object, void* expected, type desired, \
                                     int success, int failure);                           \
  bool __atomic_compare_exchange_##n(volatile void* object, void* expected, type desired, \
                                     int success, int failure) {                          \
    (void)success;                                                                        \
    (void)failure;                                                                        \
    const type want = *(type*)expected;                                                   \
    const type old = __sync_val_compare_and_swap((volatile type*)object, want, desired);  \
    if (old == want) return true;                                                         \
    *(type*)expected = old;                                                               \
    return false;                                                                         \
  }                                                                                       \
  GREET_ATOMIC_OP(n, type, add, add)                                                      \
  GREET_ATOMIC_OP(n, type, sub, sub)                                                      \
  GREET_ATOMIC_OP(n, type, and, and)                                                      \
  GREET_ATOMIC_OP(n, type, or, or)                                                        \
  GREET_ATOMIC_OP(n, type, xor, xor)                                                      \
  GREET_ATOMIC_OP(n, type, nand, nand)

GREET_ATOMIC(1, uint8_t)
GREET_ATOMIC(2, uint16_t)
GREET_ATOMIC(4, uint32_t)
