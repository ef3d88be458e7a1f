# shellcheck shell=bash disable=SC2154 # logs: .ci/in-fresh-system's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The system's package lists, sourced by .ci/in-fresh-system.

# apt-get update. A suite whose Release file has passed its Valid-Until
# (testing's does when the archive this machine reaches is a copy that is
# no longer refreshed) is read all the same, and said so: the system is
# thrown away afterwards.
apt_update() {
  local status=0 log=$logs/apt-update.log
  step "apt-get update"
  apt-get update -q </dev/null >"$log" 2>&1 || status=$?
  cat "$log"
  if grep -q 'is expired' "$log"; then
    echo "in-fresh-system: note: $(grep -m 1 'is expired' "$log"); reading it with Acquire::Check-Valid-Until=false"
    apt-get update -q -o Acquire::Check-Valid-Until=false </dev/null ||
      fail "apt-get update failed: is Debian's archive reachable?"
  elif ((status)) || grep -q '^E:' "$log"; then
    fail "apt-get update failed (is Debian's archive reachable?): $(grep -m 1 '^E:' "$log")"
  fi
}

# The compiles' cache, where .ci/fresh-systems lends one (CCACHE_DIR):
# ccache keys each compile by its inputs, so a run of sources compiled
# before takes the objects from it. Installed before the README's lines,
# which need nothing of it; every cmake configure takes it from the
# environment.
compiler_cache() {
  [[ -n ${CCACHE_DIR-} ]] || return 0
  step "ccache for the compiles, in the cache lent to this system"
  apt-get install -y -q --no-install-recommends ccache </dev/null >"$logs/ccache-install.log" 2>&1 ||
    fail "installing ccache failed: $(tail -n 1 "$logs/ccache-install.log")"
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  ccache --zero-stats >/dev/null
}
