# shellcheck shell=bash disable=SC2034,SC2154 # variables set and read across the parts of runtimes/check-stack-protector
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/check-stack-protector: what an archive's members
# define and reference, and compare, which checks one archive of ours
# against the objects Debian's build protects.

# The functions (text symbols) a member of an archive defines, one a line.
defined_code() { # archive member
  llvm-nm -A --defined-only "$1" 2>/dev/null |
    awk -v m="$2" '{ k = $1; sub(/:$/, "", k); sub(/.*:/, "", k) } k == m && $(NF-1) ~ /^[Tt]$/ { print $NF }' |
    sort -u
}
# The members of an archive that reference __stack_chk_fail, and all of
# its members, one name a line.
# (i386's position-independent code calls __stack_chk_fail_local.)
protected() { llvm-nm -A "$1" 2>/dev/null | sed -n 's/^.*:\([^:]*\): *U __stack_chk_fail\(_local\)\{0,1\}$/\1/p' | sort -u; }
members() { llvm-ar t "$1" | sort -u; }
failed=0
# Compares one archive of ours with the names Debian's build protects;
# "what" names Debian's build.
# One object in "per" may lack it where Debian's has it (0: none may).
compare() { # name ours wanted-names what per why
  local name=$1 ours=$2 want=$3 what=$4 per=$5 why=$6 have missing common
  [[ -f $ours ]] || fail "$ours is missing"
  common=$(comm -12 <(echo "$want") <(members "$ours") | sed '/^$/d')
  [[ -n $common ]] || fail "$name: no object of ours has a name of those that reference __stack_chk_fail in $what"
  have=$(protected "$ours")
  missing=$(comm -23 <(echo "$common") <(echo "$have") | sed '/^$/d')
  printf '%s: ours %d objects reference __stack_chk_fail; %s: %d, of which ours has %d, ' \
    "$name" "$(sed '/^$/d' <<<"$have" | wc -l)" "$what" "$(sed '/^$/d' <<<"$want" | wc -l)" \
    "$(wc -l <<<"$common")"
  if [[ -z $missing ]]; then
    echo "all with it"
    return
  fi
  local n_missing n_common
  n_missing=$(wc -l <<<"$missing") n_common=$(wc -l <<<"$common")
  echo "$n_missing without it"
  if ((per == 0 || n_missing * per > n_common)); then
    say "$name in $sysroot was built without the stack protector: $(tr '\n' ' ' <<<"$missing")"
    failed=1
  else
    say "$name: $n_missing of $n_common objects without a canary where Debian's has one, at most 1 in $per ($why): $(tr '\n' ' ' <<<"$missing")"
  fi
}
