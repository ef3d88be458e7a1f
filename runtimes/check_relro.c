/*
 * SPDX-FileCopyrightText: 2026 the greet authors
 *
 * SPDX-License-Identifier: MIT
 */

/* Part of the program runtimes/build-musl links against each new sysroot:
 * checks that the program's PT_GNU_RELRO pages are read-only once it runs,
 * as runtimes/musl-static-pie-relro.patch makes musl's start-up leave them.
 * It reads the protections from /proc/self/maps, which qemu-user emulates
 * with the guest's own; so it first checks that the file shows a change of
 * protection of a page of its own, which it otherwise could not tell from
 * a file that shows none. Returns 0 if so, else prints why and returns 1. */

#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>

/* The protections /proc/self/maps gives for the page at addr ("r--p"). */
static int protection_of(uintptr_t addr, char out[5]) {
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[512];
  int found = 0;
  if (!maps) {
    perror("check_relro: /proc/self/maps");
    return 0;
  }
  while (!found && fgets(line, sizeof line, maps)) {
    unsigned long start, end;
    char perms[5];
    if (sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3 && start <= addr && addr < end) {
      memcpy(out, perms, 5);
      found = 1;
    }
  }
  fclose(maps);
  if (!found)
    fprintf(stderr, "check_relro: no line of /proc/self/maps holds %#lx\n", (unsigned long)addr);
  return found;
}

/* Readable and not writable; qemu-user shows some guests' readable pages
 * as executable too (r-xp), which is no matter here. */
static int read_only(const char perms[5]) { return perms[0] == 'r' && perms[1] == '-'; }
static int writable(const char perms[5]) { return perms[0] == 'r' && perms[1] == 'w'; }

/* The program's dynamic section, which the linker defines. */
extern const ElfW(Dyn) _DYNAMIC[] __attribute__((visibility("hidden")));

int greet_check_relro(void) {
  const uintptr_t page = (uintptr_t)getauxval(AT_PAGESZ);
  const uintptr_t phdr = (uintptr_t)getauxval(AT_PHDR);
  const size_t phnum = (size_t)getauxval(AT_PHNUM);
  char perms[5];
  uintptr_t base = 0, start = 0, end = 0;
  int have_base = 0, have_relro = 0;
  size_t i;
  unsigned char* own;

  if (!page || !phdr) {
    fputs("check_relro: no AT_PAGESZ or AT_PHDR in the aux vector\n", stderr);
    return 1;
  }
  /* /proc/self/maps must show a page's protection as it changes. */
  own = mmap(0, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (own == MAP_FAILED) {
    perror("check_relro: mmap");
    return 1;
  }
  own[0] = 1;
  if (!protection_of((uintptr_t)own, perms)) return 1;
  if (!writable(perms)) {
    fprintf(stderr, "check_relro: /proc/self/maps shows a writable page as %s\n", perms);
    return 1;
  }
  if (mprotect(own, page, PROT_READ) != 0) {
    perror("check_relro: mprotect");
    return 1;
  }
  if (!protection_of((uintptr_t)own, perms)) return 1;
  if (!read_only(perms)) {
    fprintf(stderr, "check_relro: /proc/self/maps shows a page made read-only as %s\n", perms);
    return 1;
  }
  munmap(own, page);

  /* The load base, as musl's dl_iterate_phdr finds it: from PT_PHDR, or
   * (GNU ld's static PIEs have none) from PT_DYNAMIC and _DYNAMIC. */
  for (i = 0; i < phnum; i++) {
    const ElfW(Phdr)* ph = (const ElfW(Phdr)*)(phdr + i * sizeof(ElfW(Phdr)));
    if (ph->p_type == PT_PHDR) {
      base = phdr - ph->p_vaddr;
      have_base = 1;
    } else if (ph->p_type == PT_DYNAMIC && !have_base) {
      base = (uintptr_t)_DYNAMIC - ph->p_vaddr;
      have_base = 1;
    }
  }
  if (!have_base) {
    fputs("check_relro: the program has neither PT_PHDR nor PT_DYNAMIC\n", stderr);
    return 1;
  }
  for (i = 0; i < phnum; i++) {
    const ElfW(Phdr)* ph = (const ElfW(Phdr)*)(phdr + i * sizeof(ElfW(Phdr)));
    if (ph->p_type == PT_GNU_RELRO) {
      start = (base + ph->p_vaddr) & -page;
      end = (base + ph->p_vaddr + ph->p_memsz) & -page;
      have_relro = 1;
    }
  }
  if (!have_relro || start >= end) {
    fprintf(stderr, "check_relro: the program has no PT_GNU_RELRO of a whole page of %lu bytes\n",
            (unsigned long)page);
    return 1;
  }
  for (; start < end; start += page) {
    if (!protection_of(start, perms)) return 1;
    if (!read_only(perms)) {
      fprintf(stderr, "check_relro: the RELRO page at %#lx is %s, not read-only\n",
              (unsigned long)start, perms);
      return 1;
    }
  }
  return 0;
}
