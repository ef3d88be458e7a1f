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
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>

/* The line of /proc/self/maps "START-END PERMS ...", read; 0 if it is not one. */
static int parse_line(const char* line, uintptr_t* start, uintptr_t* end, char perms[5]) {
  char* rest = NULL;
  *start = (uintptr_t)strtoul(line, &rest, 16);
  if (*rest != '-') return 0;
  *end = (uintptr_t)strtoul(rest + 1, &rest, 16);
  if (*rest != ' ' || strlen(rest + 1) < 4) return 0;
  memcpy(perms, rest + 1, 4);
  perms[4] = '\0';
  return 1;
}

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
    uintptr_t start = 0;
    uintptr_t end = 0;
    char perms[5];
    if (parse_line(line, &start, &end, perms) && start <= addr && addr < end) {
      memcpy(out, perms, 5);
      found = 1;
    }
  }
  (void)fclose(maps);
  if (!found)
    (void)fprintf(stderr, "check_relro: no line of /proc/self/maps holds %#lx\n",
                  (unsigned long)addr);
  return found;
}

/* Readable and not writable; qemu-user shows some guests' readable pages
 * as executable too (r-xp), which is no matter here. */
static int read_only(const char perms[5]) { return perms[0] == 'r' && perms[1] == '-'; }
static int writable(const char perms[5]) { return perms[0] == 'r' && perms[1] == 'w'; }

/* The program header at index i of the table at phdr. */
static const ElfW(Phdr) * header(uintptr_t phdr, size_t i) {
  /* An address the kernel gives in the aux vector. */
  return (const ElfW(Phdr)*)(phdr + i * sizeof(ElfW(Phdr))); /* NOLINT(performance-no-int-to-ptr) */
}

/* The program's dynamic section, which the linker defines under this name. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier) */
extern const ElfW(Dyn) _DYNAMIC[] __attribute__((visibility("hidden")));

/* Whether a fresh page's change from writable to read-only shows. */
static int maps_show_protection(uintptr_t page) {
  char perms[5];
  unsigned char* own = mmap(NULL, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (own == MAP_FAILED) {
    perror("check_relro: mmap");
    return 0;
  }
  own[0] = 1;
  if (!protection_of((uintptr_t)own, perms)) return 0;
  if (!writable(perms)) {
    (void)fprintf(stderr, "check_relro: /proc/self/maps shows a writable page as %s\n", perms);
    return 0;
  }
  if (mprotect(own, page, PROT_READ) != 0) {
    perror("check_relro: mprotect");
    return 0;
  }
  if (!protection_of((uintptr_t)own, perms)) return 0;
  if (!read_only(perms)) {
    (void)fprintf(stderr, "check_relro: /proc/self/maps shows a page made read-only as %s\n",
                  perms);
    return 0;
  }
  (void)munmap(own, page);
  return 1;
}

int greet_check_relro(void) {
  const uintptr_t page = (uintptr_t)getauxval(AT_PAGESZ);
  const uintptr_t phdr = (uintptr_t)getauxval(AT_PHDR);
  const size_t phnum = (size_t)getauxval(AT_PHNUM);
  char perms[5];
  uintptr_t base = 0;
  uintptr_t start = 0;
  uintptr_t end = 0;
  int have_base = 0;
  int have_relro = 0;
  size_t i = 0;

  if (!page || !phdr) {
    (void)fputs("check_relro: no AT_PAGESZ or AT_PHDR in the aux vector\n", stderr);
    return 1;
  }
  if (!maps_show_protection(page)) return 1;

  /* The load base, as musl's dl_iterate_phdr finds it: from PT_PHDR, or
   * (GNU ld's static PIEs have none) from PT_DYNAMIC and _DYNAMIC. */
  for (i = 0; i < phnum; i++) {
    const ElfW(Phdr)* ph = header(phdr, i);
    if (ph->p_type == PT_PHDR) {
      base = phdr - ph->p_vaddr;
      have_base = 1;
    } else if (ph->p_type == PT_DYNAMIC && !have_base) {
      base = (uintptr_t)_DYNAMIC - ph->p_vaddr;
      have_base = 1;
    }
  }
  if (!have_base) {
    (void)fputs("check_relro: the program has neither PT_PHDR nor PT_DYNAMIC\n", stderr);
    return 1;
  }
  for (i = 0; i < phnum; i++) {
    const ElfW(Phdr)* ph = header(phdr, i);
    if (ph->p_type == PT_GNU_RELRO) {
      start = (base + ph->p_vaddr) & -page;
      end = (base + ph->p_vaddr + ph->p_memsz) & -page;
      have_relro = 1;
    }
  }
  if (!have_relro || start >= end) {
    (void)fprintf(stderr,
                  "check_relro: the program has no PT_GNU_RELRO of a whole page of %lu bytes\n",
                  (unsigned long)page);
    return 1;
  }
  for (; start < end; start += page) {
    if (!protection_of(start, perms)) return 1;
    if (!read_only(perms)) {
      (void)fprintf(stderr, "check_relro: the RELRO page at %#lx is %s, not read-only\n",
                    (unsigned long)start, perms);
      return 1;
    }
  }
  return 0;
}
