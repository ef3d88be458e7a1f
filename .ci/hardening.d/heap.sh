# shellcheck shell=bash disable=SC2154,SC2034 # work: .ci/hardening's; emulated: suite.sh's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Check 3, sourced by .ci/hardening: musl-amd64's memory-limit checks fail
# on main.cpp with the heap-allocated-message mutant of
# tests/mutants/mutants.txt (main.cpp is put back by restore).
heap_message() {
  local tree=build-musl-amd64
  step "musl-amd64: the memory-limit checks fail for a diagnostic built on the heap"
  emulated=false
  cp main.cpp "$work/main.cpp.unchanged"
  python3 - <<'PY'
import re
fields = None
for line in open("tests/mutants/mutants.txt", encoding="utf-8"):
    parts = [f.strip() for f in re.split(r"(?<!\\)\|", line.rstrip("\n"))]
    if parts[0] == "heap-allocated-message":
        fields = parts
        break
if fields is None:
    raise SystemExit("no mutant heap-allocated-message in tests/mutants/mutants.txt")
undo = lambda t: re.sub(r"\\(.)", lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), t)
text = open("main.cpp", encoding="utf-8").read()
if text.count(undo(fields[1])) != 1:
    raise SystemExit("the mutant's text is not in main.cpp exactly once")
open("main.cpp", "w", encoding="utf-8").write(text.replace(undo(fields[1]), undo(fields[2])))
PY
  cmake --build "$tree" --target greet </dev/null >"$work/heap.log" 2>&1 || { tail -n 20 "$work/heap.log"; fail "the mutant did not build"; }
  # (the std::bad_alloc it throws is uncaught: libc++abi's silent terminate
  # handler aborts with nothing on standard error)
  expect_failure "musl-amd64, the diagnostic on the heap" "$tree" \
    'Kinds/MemoryLimit\.' 'but greet was killed by signal 6; stdout 0 bytes "", stderr 0 bytes ""'
  restore
  cmake --build "$tree" --target greet </dev/null >"$work/heap.log" 2>&1 || { tail -n 20 "$work/heap.log"; fail "greet did not build again"; }
}
