# shellcheck shell=bash disable=SC2034 # expect, refusal and rows: .ci/check-changelog-checks reads them
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# The rows, sourced by .ci/check-changelog-checks: each a function that
# makes the clone's commits (with the actions of actions.sh) and sets
# `expect` (the check's output, in full or a part of it; "skipped: ..." for
# a skip) and, where the release must refuse the clone, `refusal`.
released_as_is() { # the newest entry released, nothing changed since
  expect="changelog: ok: nothing changed since $(entry Version) was released in $(short)"
}
shipped_changed() { # a shipped file changed under the released version
  local made
  made=$(short)
  change_shipped
  expect="changelog: main.cpp changed since $(entry Version) was released in $made; add an UNRELEASED entry above it (dch -i)"
}
shipped_removed() { # a shipped file removed under the released version
  local made
  made=$(short)
  git rm -q docs/releasing.md
  commit "docs/releasing.md removed"
  expect="changelog: docs/releasing.md changed since $(entry Version) was released in $made; add an UNRELEASED entry above it (dch -i)"
}
several_changed() { # seven files added and changed under the released version
  local made
  made=$(short)
  for n in 1 2 3 4 5 6; do echo "$n" >"tests/added-$n.txt"; done
  change_shipped
  expect="changelog: main.cpp, tests/added-1.txt, tests/added-2.txt, tests/added-3.txt, tests/added-4.txt and 2 more changed since $(entry Version) was released in $made; add an UNRELEASED entry above it (dch -i)"
}
unreleased_on_top() { # a change with an UNRELEASED entry above the released one
  change_shipped
  new_entry
  expect="changelog: ok: the newest entry, $(entry Version), is UNRELEASED; the changes since"
  refusal="make-release: the newest changelog entry, $(entry Version), is UNRELEASED: mark it released (TZ=UTC dch -r), commit, and make the release again"
}
released_again() { # that UNRELEASED entry then released with dch -r
  change_shipped
  new_entry
  release_entry
  expect="changelog: ok: nothing changed since $(entry Version) was released in $(short)"
  # Past the refusal, the release stops at the next thing it needs.
  refusal="make-release: GREET_SIGNING_KEY is not set"
}
redated() { # a change, then the released entry dated again in a later commit
  change_shipped
  redate '1 hour ago'
  expect="changelog: ok: nothing changed since $(entry Version) was released in $(short)"
}
lower_unreleased() { # an UNRELEASED entry of a version not above the released one
  local released
  released=$(entry Version)
  change_shipped
  new_entry -v "$released" --force-bad-version
  expect="changelog: the UNRELEASED entry $released is not above the released $released below it; give it a higher version (dch -i)"
}
dated_later() { # the released entry dated tomorrow
  redate tomorrow
  expect="changelog: ok: nothing changed since"
  refusal="make-release: the newest changelog entry, $(entry Version), is dated $(entry Date), after now: apt would refuse its repository until then; date it (TZ=UTC dch -r), commit, and make the release again"
}
rows=(released_as_is shipped_changed shipped_removed several_changed unreleased_on_top released_again
  redated lower_unreleased dated_later)
