# How greet is linked. Starting is all the work greet does, and loading a
# shared C++ runtime would dominate it, so by default it carries its runtime
# with it:
#   ELF (GNU/Linux): a static position-independent executable, so that ASLR
#                    still applies, where the toolchain can link one;
#   PE (Windows):    a fully static executable, so that no C++ runtime DLL
#                    has to sit beside greet.exe;
#   elsewhere:       the platform's normal link.
# Unused sections are dropped at link time, which keeps a static link small.
#
#   greet_link(target)   sets up the link of the program
#   greet_static_link    ON when greet is linked fully static

option(GREET_STATIC "Link greet with its C and C++ runtimes built in (a static PIE on GNU/Linux)" ON)

include(CheckCXXSourceCompiles)
include(CheckPIESupported)
check_pie_supported()

set(greet_static_link OFF)
set(greet_static_kind "")
if(GREET_STATIC AND greet_gnu_like)
  if(greet_object_format STREQUAL "ELF")
    # A static PIE needs the static C and C++ runtimes, built as PIC. (The
    # check runs only for ELF: other drivers accept -static-pie and ignore it.)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }"
      GREET_TOOLCHAIN_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    if(GREET_TOOLCHAIN_STATIC_PIE)
      set(greet_static_link ON)
      set(greet_static_kind "static PIE")
    endif()
  elseif(greet_object_format STREQUAL "PE")
    set(greet_static_link ON)
    set(greet_static_kind "static executable")
  endif()
  if(greet_static_link)
    message(STATUS "greet: linking a ${greet_static_kind}")
  else()
    message(STATUS "greet: this toolchain cannot link greet statically "
      "(are the static C and C++ runtimes installed?); linking against the shared runtime")
  endif()
endif()

function(greet_link target)
  if(greet_gnu_like AND greet_object_format MATCHES "^(ELF|PE)$")
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    target_link_options(${target} PRIVATE LINKER:--gc-sections)
  endif()
  if(greet_static_link AND greet_object_format STREQUAL "ELF")
    # Position-independent code is asked for directly rather than through the
    # POSITION_INDEPENDENT_CODE property, which would also add -pie to the link
    # line, and a later -pie silently turns -static-pie into a dynamic link.
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE -static-pie)
  elseif(greet_static_link AND greet_object_format STREQUAL "PE")
    target_link_options(${target} PRIVATE -static)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
