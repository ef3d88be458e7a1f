# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# What the rows do in the clone (the current directory), sourced by
# .ci/check-changelog-checks.
# (Each a line of its own: errexit does not see a failure before an &&.)
commit() {
  git add -A
  git commit -q -m "$1"
}
entry() { dpkg-parsechangelog -l changelog -S "$1"; }
short() { git rev-parse --short HEAD; }
change_shipped() {
  printf '// a later change\n' >>main.cpp
  commit "main.cpp changed"
}
new_entry() { # [dch options]
  dch -c changelog "${@:--i}" --no-auto-nmu "A later change."
  commit "changelog: an UNRELEASED entry"
}
release_entry() {
  dch -c changelog -r ""
  commit "changelog: the entry released"
}
redate() { # when: the newest entry's trailer dated again
  sed -i "0,/^ -- /s/>  .*/>  $(date -u -R -d "$1")/" changelog
  commit "changelog: dated $1"
}
