# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# What this build tree makes and how, in one file: greet-build.json at the
# top of the tree, written when CMake generates the build system
# (file(GENERATE), so that the program's name is the one the generator
# gives it). The release, CI and the benchmark read it (Python: json;
# shell: release/build_info.py TREE FIELD) instead of CMake's own files, which
# are no interface. Included last from CMakeLists.txt, after the modules
# whose results it records; it is no install rule's and goes in no package.
#
# Paths of files inside the tree are relative to the tree, so that a copy
# of a tree is read as itself; the others are absolute. The wasm32-wasi
# suite tree (GREET_WASI, cmake/Wasi.cmake) records its own compiler, the
# suite's, and the nested tree's module as the program, with no link map
# or runtimes; the nested tree, wasm32-wasi/, has a greet-build.json of its
# own for the module.
#
#   format            1; a reader refuses another
#   source_dir        the source tree configured
#   build_type        CMAKE_BUILD_TYPE
#   program           greet as built (greet, greet.exe, greet.wasm; for the
#                     wasm32-wasi suite tree, the nested tree's module)
#   link_map          greet's link map, or "" where the link writes none
#   runtimes_record   greet-runtime-record.json (release/runtime_record.py, after each
#                     link of greet), or "" where none is written
#   object_format     ELF, PE, MACHO, WASM or UNKNOWN (cmake/Platform.cmake)
#   system_name, system_processor   CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR
#   compiler          the C++ compiler configure settled on: path, id,
#                     version, and target (CMAKE_CXX_COMPILER_TARGET, the
#                     --target= Clang is given; "" where none is)
#   c_library         GREET_C_LIBRARY: musl, wasi-libc, or "" (the
#                     toolchain's own C library)
#   musl_sysroot, musl_version   the runtimes of runtimes/build-musl, or ""
#   compile           how greet's own code is compiled: flags (CMAKE_CXX_FLAGS
#                     and those of the build type), definitions and options
#                     (greet's, as the generator evaluates them; none of
#                     them holds a quote or a backslash)
#   libcxx            a static-PIE greet links against libc++
#                     (cmake/LinkLayout.cmake's greet_libcxx; OFF for the
#                     other link kinds, whatever their C++ runtime)
#   libcxx_dirs       the include and library directory of the narrow
#                     libc++ greet takes from the musl sysroot, or []
#   emulator          the command a program of the target is run with here
#                     (qemu, Wine; Node and tests/wasi-run.mjs for the
#                     wasm32-wasi suite tree), [] where it runs natively
#   runs_here         true where configure can run a program of the target
#   link_kind, static_link   cmake/Link.cmake's greet_link_kind and
#                     greet_static_link
#   layout            what of cmake/LinkLayout.cmake's layout is in greet's
#                     link: linker (lld or default), relr, rodynamic,
#                     separate_segments, startup_order_file (or ""),
#                     segments_script (the five-segment script, or ""),
#                     segment_parts (the parts that script applies, or [])
#   link_changes      what the options for CI's broken builds put into the
#                     link (GREET_MUSL_START_FILE, GREET_INIT_FINI_PROBE_OBJECTS):
#                     start_file, init_fini_probe_objects; "" and [] in every
#                     other build
#   kernel_minimum    the oldest Linux the program runs on, or ""
#   package           the packages of this tree: directory ("packages"),
#                     generators (their formats: TGZ, and DEB where there
#                     is a .deb), deb_arch (Debian's name, or "" for no
#                     .deb), deb_file (release/deb.py's), archive_file
#                     (release/tgz.py's .tar.gz, or ""). The RPM
#                     packages are the release's (release/rpm-packages), not
#                     CMake's.
#   bench_no_libc     the tree has the benchmark's limit program, greet_no_libc
#                     (bench/CMakeLists.txt)

include_guard(GLOBAL)

# A JSON string of VALUE.
function(greet_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# A JSON array of the strings of the list in ARGN.
function(greet_json_list out)
  set(items "")
  foreach(item IN LISTS ARGN)
    greet_json_string(item "${item}")
    list(APPEND items "${item}")
  endforeach()
  list(JOIN items ", " items)
  set(${out} "[${items}]" PARENT_SCOPE)
endfunction()

# true or false, as CMake reads VALUE.
function(greet_json_bool out value)
  if(value)
    set(${out} true PARENT_SCOPE)
  else()
    set(${out} false PARENT_SCOPE)
  endif()
endfunction()

# The program, relative to the tree: greet's own target is linked at its
# top; the wasm32-wasi suite tree's greet is the nested tree's module.
get_target_property(greet_manifest_imported greet IMPORTED)
if(greet_manifest_imported)
  get_target_property(greet_manifest_program greet IMPORTED_LOCATION)
  file(RELATIVE_PATH greet_manifest_program "${PROJECT_BINARY_DIR}" "${greet_manifest_program}")
else()
  set(greet_manifest_program "$<TARGET_FILE_NAME:greet>")
endif()

set(greet_manifest_link_map "")
if(NOT greet_manifest_imported AND greet_gnu_like AND greet_object_format MATCHES "^(ELF|PE|WASM)$")
  set(greet_manifest_link_map greet.map)
endif()
set(greet_manifest_runtimes "")
if(greet_runtimes_file)
  file(RELATIVE_PATH greet_manifest_runtimes "${PROJECT_BINARY_DIR}" "${greet_runtimes_file}")
endif()

set(greet_manifest_libcxx_dirs "")
if(GREET_C_LIBRARY STREQUAL "musl" AND GREET_MUSL_NARROW_LIBCXX AND greet_link_kind STREQUAL "static-pie")
  set(greet_manifest_libcxx_dirs "${GREET_MUSL_SYSROOT}/narrow/include" "${GREET_MUSL_SYSROOT}/narrow/lib")
endif()

set(greet_manifest_emulator "")
if(greet_program_runner)
  set(greet_manifest_emulator ${greet_program_runner})
elseif(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(greet_manifest_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# The packages, by the names they are given: greet-VERSION-SYSTEM.tar.gz
# (release/tgz.py; cmake/Packaging.cmake names it) and, where
# Packaging.cmake found a Debian architecture, greet_VERSION_ARCH.deb
# (release/deb.py). The wasm32-wasi suite tree, which includes no
# Packaging.cmake, makes neither.
set(greet_manifest_deb_file "")
set(greet_manifest_archive_file "${greet_archive_file}")
if(greet_deb_arch)
  set(greet_manifest_deb_file "greet_${PROJECT_VERSION}_${greet_deb_arch}.deb")
endif()

# Each field as JSON text, in the order the header lists them.
greet_json_string(j_source "${PROJECT_SOURCE_DIR}")
greet_json_string(j_build_type "${CMAKE_BUILD_TYPE}")
greet_json_string(j_program "${greet_manifest_program}")
greet_json_string(j_link_map "${greet_manifest_link_map}")
greet_json_string(j_runtimes "${greet_manifest_runtimes}")
greet_json_string(j_format "${greet_object_format}")
greet_json_string(j_system "${CMAKE_SYSTEM_NAME}")
greet_json_string(j_processor "${CMAKE_SYSTEM_PROCESSOR}")
greet_json_string(j_cxx "${CMAKE_CXX_COMPILER}")
greet_json_string(j_cxx_id "${CMAKE_CXX_COMPILER_ID}")
greet_json_string(j_cxx_version "${CMAKE_CXX_COMPILER_VERSION}")
greet_json_string(j_cxx_target "${CMAKE_CXX_COMPILER_TARGET}")
greet_json_string(j_c_library "${GREET_C_LIBRARY}")
greet_json_string(j_sysroot "${GREET_MUSL_SYSROOT}")
greet_json_string(j_musl "${GREET_MUSL_VERSION}")
string(TOUPPER "${CMAKE_BUILD_TYPE}" greet_manifest_config)
string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${greet_manifest_config}}" greet_manifest_flags)
greet_json_string(j_flags "${greet_manifest_flags}")
# A JSON array of a property of greet's, at generate time: its items
# quoted as they are, empty ones left out.
set(greet_manifest_items "$<FILTER:$<TARGET_PROPERTY:greet,@>,EXCLUDE,^$>")
set(greet_manifest_array "[$<$<BOOL:${greet_manifest_items}>:\"$<JOIN:${greet_manifest_items},\"$<COMMA> \">\">]")
string(REPLACE "@" COMPILE_DEFINITIONS j_definitions "${greet_manifest_array}")
string(REPLACE "@" COMPILE_OPTIONS j_options "${greet_manifest_array}")
greet_json_bool(j_libcxx "${greet_libcxx}")
greet_json_list(j_libcxx_dirs ${greet_manifest_libcxx_dirs})
greet_json_list(j_emulator ${greet_manifest_emulator})
greet_json_bool(j_runs "${greet_target_runs}")
greet_json_string(j_link_kind "${greet_link_kind}")
greet_json_bool(j_static "${greet_static_link}")
greet_json_string(j_linker "${greet_linker}")
greet_json_bool(j_relr "${greet_relr}")
greet_json_bool(j_rodynamic "${greet_rodynamic}")
greet_json_bool(j_segments "${greet_separate_segments}")
greet_json_string(j_order "${greet_startup_order_file}")
# The five-segment script cmake/LinkLayout.cmake writes, where greet has one.
set(greet_manifest_segments_script "")
if(greet_segments_order_file)
  set(greet_manifest_segments_script "${PROJECT_BINARY_DIR}/greet-segments.ld")
endif()
greet_json_string(j_segments_script "${greet_manifest_segments_script}")
greet_json_list(j_segment_parts ${greet_segment_parts})
greet_json_string(j_start_file "${GREET_MUSL_START_FILE}")
greet_json_list(j_probe_objects ${GREET_INIT_FINI_PROBE_OBJECTS})
greet_json_string(j_kernel "${GREET_KERNEL_MINIMUM}")
greet_json_list(j_generators ${greet_package_generators})
greet_json_string(j_deb_arch "${greet_deb_arch}")
greet_json_string(j_deb_file "${greet_manifest_deb_file}")
greet_json_string(j_archive_file "${greet_manifest_archive_file}")

file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/greet-build.json" CONTENT "{
  \"format\": 1,
  \"source_dir\": ${j_source},
  \"build_type\": ${j_build_type},
  \"program\": ${j_program},
  \"link_map\": ${j_link_map},
  \"runtimes_record\": ${j_runtimes},
  \"object_format\": ${j_format},
  \"system_name\": ${j_system},
  \"system_processor\": ${j_processor},
  \"compiler\": {\"path\": ${j_cxx}, \"id\": ${j_cxx_id}, \"version\": ${j_cxx_version}, \"target\": ${j_cxx_target}},
  \"c_library\": ${j_c_library},
  \"musl_sysroot\": ${j_sysroot},
  \"musl_version\": ${j_musl},
  \"compile\": {\"flags\": ${j_flags}, \"definitions\": ${j_definitions}, \"options\": ${j_options}},
  \"libcxx\": ${j_libcxx},
  \"libcxx_dirs\": ${j_libcxx_dirs},
  \"emulator\": ${j_emulator},
  \"runs_here\": ${j_runs},
  \"link_kind\": ${j_link_kind},
  \"static_link\": ${j_static},
  \"layout\": {\"linker\": ${j_linker}, \"relr\": ${j_relr}, \"rodynamic\": ${j_rodynamic}, \"separate_segments\": ${j_segments}, \"startup_order_file\": ${j_order}, \"segments_script\": ${j_segments_script}, \"segment_parts\": ${j_segment_parts}},
  \"link_changes\": {\"start_file\": ${j_start_file}, \"init_fini_probe_objects\": ${j_probe_objects}},
  \"kernel_minimum\": ${j_kernel},
  \"package\": {\"directory\": \"packages\", \"generators\": ${j_generators}, \"deb_arch\": ${j_deb_arch}, \"deb_file\": ${j_deb_file}, \"archive_file\": ${j_archive_file}},
  \"bench_no_libc\": $<IF:$<TARGET_EXISTS:greet_no_libc>,true,false>
}
")
