# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by runtimes/build-musl: its five options, from the environment
# (see its header), each ON or OFF; sets options, the line that names them
# in the key and in the sysroot's options.txt.

wide_characters=${GREET_MUSL_WIDE_CHARACTERS:-OFF}
silent_terminate=${GREET_MUSL_SILENT_TERMINATE:-ON}
relr_set_bits=${GREET_MUSL_RELR_SET_BITS:-ON}
narrow_threads=${GREET_MUSL_NARROW_THREADS:-OFF}
locale_rtti=${GREET_MUSL_LOCALE_RTTI:-OFF}
[[ $wide_characters == ON || $wide_characters == OFF ]] ||
  fail "GREET_MUSL_WIDE_CHARACTERS is ON or OFF, not '$wide_characters'"
[[ $silent_terminate == ON || $silent_terminate == OFF ]] ||
  fail "GREET_MUSL_SILENT_TERMINATE is ON or OFF, not '$silent_terminate'"
[[ $relr_set_bits == ON || $relr_set_bits == OFF ]] ||
  fail "GREET_MUSL_RELR_SET_BITS is ON or OFF, not '$relr_set_bits'"
[[ $narrow_threads == ON || $narrow_threads == OFF ]] ||
  fail "GREET_MUSL_NARROW_THREADS is ON or OFF, not '$narrow_threads'"
[[ $locale_rtti == ON || $locale_rtti == OFF ]] ||
  fail "GREET_MUSL_LOCALE_RTTI is ON or OFF, not '$locale_rtti'"
options="wide-characters $wide_characters; silent-terminate $silent_terminate"
options+="; relr-set-bits $relr_set_bits; narrow-threads $narrow_threads; locale-rtti $locale_rtti"
