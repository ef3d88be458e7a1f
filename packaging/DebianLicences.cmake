# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Run with cmake -P by release/deb.py for the Debian package after it has
# staged the files, and by release/rpm-packages, where the build tree has
# greet-licence-texts.json (release/licences.py wrote it): the full
# licence texts of each runtime greet carries go to
# /usr/share/doc/greet/licenses/SOURCE/, and the copyright file gains one
# paragraph for /usr/bin/greet that names every licence it carries.
#
# The variables (-D):
#   GREET_STAGE           the staged package's root
#   GREET_PREFIX          /usr
#   GREET_LICENCES_JSON   greet-licence-texts.json
#   GREET_LICENCE_DIR     the tree's licences/ directory of the texts
#   GREET_COPYRIGHT       packaging/copyright, greet's own
#   GREET_LICENCE_PATH    where the package has the texts (default
#                         /usr/share/doc/greet/licenses; the RPM's are
#                         %license files, release/rpm-packages)
cmake_policy(VERSION 3.20)
if(NOT GREET_LICENCE_PATH)
  set(GREET_LICENCE_PATH /usr/share/doc/greet/licenses)
endif()
set(doc "${GREET_STAGE}${GREET_PREFIX}/share/doc/greet")
if(NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "DebianLicences.cmake: no ${doc} in the staged package")
endif()
file(READ "${GREET_LICENCES_JSON}" licences)
file(READ "${GREET_COPYRIGHT}" copyright)
string(STRIP "${copyright}" copyright)
# Debian's names of the licences, as its copyright files give them.
set(debian_GPL-3.0-or-later "GPL-3+")
set(debian_LGPL-2.1-or-later "LGPL-2.1+")
set(debian_MIT "Expat")
# Those Debian systems have the text of in /usr/share/common-licenses.
set(common_GPL-3.0-or-later GPL-3)
set(common_GPL-2.0-or-later GPL-2)
set(common_LGPL-2.1-or-later LGPL-2.1)
set(common_Apache-2.0 Apache-2.0)
string(JSON count LENGTH "${licences}" components)
# copyright-format 1.0 applies the last Files paragraph that matches a file,
# so /usr/bin/greet has one paragraph of its own that names greet's licence
# and that of every runtime built into it; each licence it names has a
# stand-alone License paragraph (Expat's is greet's own, in packaging/copyright).
set(greet_terms Expat)
set(holders "")
set(carries "")
set(seen_sources "")
set(defined_terms Expat)
set(licence_paragraphs "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${licences}" components ${i} name)
    string(JSON source GET "${licences}" components ${i} source)
    string(JSON version GET "${licences}" components ${i} version)
    string(JSON licence GET "${licences}" components ${i} license)
    string(JSON texts LENGTH "${licences}" components ${i} texts)
    set(files "")
    math(EXPR last_text "${texts} - 1")
    foreach(j RANGE ${last_text})
      string(JSON file GET "${licences}" components ${i} texts ${j} file)
      list(APPEND files "${GREET_LICENCE_PATH}/${source}/${file}")
    endforeach()
    list(JOIN files "\n " files)
    # The licence in Debian's terms: "A and B", "GPL-3+ with GCC-3.1 exception".
    string(REPLACE " AND " ";" terms "${licence}")
    set(debian_terms "")
    foreach(term IN LISTS terms)
      set(exception "")
      if(term MATCHES "^(.+) WITH (.+)$")
        set(term "${CMAKE_MATCH_1}")
        set(exception "${CMAKE_MATCH_2}")
      endif()
      set(common "")
      if(DEFINED common_${term})
        set(common "\n On Debian systems, the licence is also in /usr/share/common-licenses/${common_${term}}.")
      endif()
      if(DEFINED debian_${term})
        set(term "${debian_${term}}")
      endif()
      string(REGEX REPLACE "^LicenseRef-" "" term "${term}")
      if(exception STREQUAL "GCC-exception-3.1")
        string(APPEND term " with GCC-3.1 exception")
      elseif(exception)
        string(APPEND term " with ${exception} exception")
      endif()
      list(APPEND debian_terms "${term}")
      if(NOT term IN_LIST greet_terms)
        list(APPEND greet_terms "${term}")
      endif()
      # The texts of the licence, for its stand-alone paragraph.
      string(MAKE_C_IDENTIFIER "${term}" id)
      if(NOT term IN_LIST defined_terms)
        list(APPEND defined_terms "${term}")
        set(term_files_${id} "")
        set(term_common_${id} "${common}")
      endif()
      string(APPEND term_files_${id} "\n ${files}")
    endforeach()
    list(JOIN debian_terms " and " debian_licence)
    string(APPEND holders "\n the authors of ${name}, as its own copyright file states them")
    string(APPEND carries "\n .\n /usr/bin/greet carries ${name} built in (statically linked), from\n"
      " Debian's source package ${source} ${version}, under ${debian_licence}. Its\n"
      " copyright notices and the full texts of its licences:\n ${files}")
    if(NOT source IN_LIST seen_sources)
      list(APPEND seen_sources "${source}")
      file(COPY "${GREET_LICENCE_DIR}/${source}" DESTINATION "${doc}/licenses"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endif()
foreach(term IN LISTS defined_terms)
  if(NOT term STREQUAL "Expat")
    string(MAKE_C_IDENTIFIER "${term}" id)
    string(APPEND licence_paragraphs "\n\nLicense: ${term}\n"
      " The copyright notices and the full texts of the licence, for the runtimes\n"
      " /usr/bin/greet carries under it:${term_files_${id}}${term_common_${id}}")
  endif()
endforeach()
set(stanza "")
if(carries)
  list(JOIN greet_terms " and " greet_licence)
  string(CONCAT stanza "\n\nFiles: usr/bin/greet\n"
    "Copyright: 2026 the greet authors${holders}\n"
    "License: ${greet_licence}\n"
    "Comment: greet's own code is under the Expat licence.${carries}")
endif()
# greet's own paragraphs, /usr/bin/greet's, then the licences that only it names.
string(FIND "${copyright}" "\n\nLicense: " split)
if(split LESS 0)
  message(FATAL_ERROR "DebianLicences.cmake: ${GREET_COPYRIGHT} has no License paragraph")
endif()
string(SUBSTRING "${copyright}" 0 ${split} head)
string(SUBSTRING "${copyright}" ${split} -1 tail)
file(WRITE "${doc}/copyright" "${head}${stanza}${tail}${licence_paragraphs}\n")
