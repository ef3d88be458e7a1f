# shellcheck shell=bash disable=SC2154 # in: set by .ci/broken-input
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# The ways .ci/broken-inputs.txt breaks clang-tidy's input, sourced by
# .ci/broken-inputs.sh (whose rules they keep: each writes into $in).

# DIR/compile_commands.json: the clang tree's entry for SOURCE, made COPY's.
tidy_database() { # source copy
  python3 - build-clang/compile_commands.json "$1" "$2" "$in/compile_commands.json" <<'PY'
import json, os, sys
database, source, copy, out = sys.argv[1:]
entries = [e for e in json.load(open(database)) if os.path.realpath(e["file"]) == source][:1]
if not entries:
    sys.exit(f"broken-input: {source} is not in {database}")
for entry in entries:
    entry["command"] = entry["command"].replace(source, copy)
    entry["file"] = copy
json.dump(entries, open(out, "w"))
PY
}

# DIR/main.cpp: main.cpp with a function clang-tidy warns on (a null
# pointer written 0), beside .clang-tidy and a compile_commands.json that
# compiles it as the clang tree compiles main.cpp.
tidy_warning_in_main() {
  cp .clang-tidy "$in/"
  { cat main.cpp; printf 'int *greet_null_pointer() { return 0; }\n'; } >"$in/main.cpp"
  tidy_database "$PWD/main.cpp" "$in/main.cpp"
}

# DIR/tests/output_test.cpp: a test file the clang tree compiles only in its
# unity build, with the same function, beside .clang-tidy and a
# compile_commands.json that holds only its neighbour layout_test.cpp, as
# the clang tree compiles it.
tidy_warning_in_unity_member() {
  mkdir -p "$in/tests"
  cp .clang-tidy "$in/"
  { cat tests/output_test.cpp; printf 'int *greet_null_pointer() { return 0; }\n'; } >"$in/tests/output_test.cpp"
  tidy_database "$PWD/tests/layout_test.cpp" "$in/tests/layout_test.cpp"
}
