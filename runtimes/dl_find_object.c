// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// _dl_find_object for GCC 12's unwinder (libgcc_eh.a, used on s390x, where
// libunwind 14 has no port): GCC built for glibc 2.35 finds a frame's
// unwind tables with it, and musl does not have it. This finds the loaded
// object whose segments hold the address with dl_iterate_phdr, which musl
// has, and hands back its PT_GNU_EH_FRAME, as glibc's does. The structure
// is glibc's for targets without an EH data base or entry count.
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>
#include <stdint.h>

struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

int _dl_find_object(void* address, struct dl_find_object* result);

struct search {
  uintptr_t address;
  struct dl_find_object* result;
};

static int visit(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct search* search = data;
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  int holds = 0;
  void* eh_frame = NULL;
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
    const uintptr_t from = info->dlpi_addr + segment->p_vaddr;
    if (segment->p_type == PT_LOAD) {
      const uintptr_t to = from + segment->p_memsz;
      holds |= search->address >= from && search->address < to;
      if (from < start) start = from;
      if (to > end) end = to;
    } else if (segment->p_type == PT_GNU_EH_FRAME) {
      eh_frame = (void*)from;
    }
  }
  if (!holds) return 0;
  search->result->dlfo_flags = 0;
  search->result->dlfo_map_start = (void*)start;
  search->result->dlfo_map_end = (void*)end;
  search->result->dlfo_link_map = NULL;
  search->result->dlfo_eh_frame = eh_frame;
  return 1;
}

int _dl_find_object(void* address, struct dl_find_object* result) {
  struct search search = {(uintptr_t)address, result};
  return dl_iterate_phdr(visit, &search) ? 0 : -1;
}
