# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# The release: its version and date come from the newest changelog entry, so
# the manual page, the packages and the release carry the release's date,
# never the build's, and the same sources always give the same files.
#
#   greet_changelog_version  the newest entry's version
#   greet_release_date       its date, YYYY-MM-DD
#   greet_release_epoch      its time in seconds since 1970 (UTC): the default
#                            SOURCE_DATE_EPOCH of the packages' file times
#
include_guard(GLOBAL)

# A Debian changelog trailer reads " -- NAME <ADDRESS>  Sun, 20 Dec 2026 04:30:00 +0000".
file(STRINGS "${PROJECT_SOURCE_DIR}/changelog" greet_changelog_head LIMIT_COUNT 1)
file(STRINGS "${PROJECT_SOURCE_DIR}/changelog" greet_changelog_trailer
  REGEX "^ -- .*>  " LIMIT_COUNT 1)
if(NOT greet_changelog_head MATCHES "^greet \\(([^)]+)\\)")
  message(FATAL_ERROR "changelog: the first line does not name a greet version")
endif()
set(greet_changelog_version "${CMAKE_MATCH_1}")
if(NOT greet_changelog_version STREQUAL PROJECT_VERSION)
  message(AUTHOR_WARNING "changelog: the newest entry is ${greet_changelog_version}, "
    "the project is ${PROJECT_VERSION}; add an entry for this release")
endif()
if(NOT greet_changelog_trailer MATCHES
    ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) \\+0000$")
  message(FATAL_ERROR "changelog: the newest entry's date is not of the form "
    "'Sun, 20 Dec 2026 04:30:00 +0000' (UTC)")
endif()
set(greet_release_year "${CMAKE_MATCH_3}")
set(greet_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND greet_months "${CMAKE_MATCH_2}" greet_release_month)
math(EXPR greet_release_month "${greet_release_month} + 1")
math(EXPR greet_release_seconds
  "(${CMAKE_MATCH_4} * 60 + ${CMAKE_MATCH_5}) * 60 + ${CMAKE_MATCH_6}")
# The day without a leading zero (Debian's tools write "03"), as a number
# (this resets CMAKE_MATCH_*, so it comes last).
string(REGEX REPLACE "^0" "" greet_release_day "${CMAKE_MATCH_1}")
# Seconds since 1970 of the release, by the days-from-civil algorithm: this
# is the default SOURCE_DATE_EPOCH of the packages' file times.
set(greet_y ${greet_release_year})
if(greet_release_month LESS_EQUAL 2)
  math(EXPR greet_y "${greet_y} - 1")
endif()
math(EXPR greet_era "${greet_y} / 400")
math(EXPR greet_yoe "${greet_y} - ${greet_era} * 400")
math(EXPR greet_mp "(${greet_release_month} + 9) % 12")
math(EXPR greet_doy "(153 * ${greet_mp} + 2) / 5 + ${greet_release_day} - 1")
math(EXPR greet_doe "${greet_yoe} * 365 + ${greet_yoe} / 4 - ${greet_yoe} / 100 + ${greet_doy}")
math(EXPR greet_release_epoch
  "(${greet_era} * 146097 + ${greet_doe} - 719468) * 86400 + ${greet_release_seconds}")
if(greet_release_month LESS 10)
  string(PREPEND greet_release_month 0)
endif()
if(greet_release_day LESS 10)
  string(PREPEND greet_release_day 0)
endif()
set(greet_release_date "${greet_release_year}-${greet_release_month}-${greet_release_day}")
message(STATUS "greet: release ${greet_changelog_version} of ${greet_release_date}")
# Configure again when the changelog changes.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/changelog")
foreach(var y era yoe mp doy doe months)
  unset(greet_${var})
endforeach()
