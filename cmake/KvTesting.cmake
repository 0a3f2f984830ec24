# GoogleTest from Debian's source package, built for each configuration.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Test sources of an optimised build compile without optimisation: what they
# exercise is the libraries' and programs' code, built as shipped, and most
# of a test program's compile time goes into its cases' bodies.
set(KV_TEST_COMPILE_OPTIONS "")
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(KV_TEST_COMPILE_OPTIONS -O0)
  # The framework itself too: optimising it costs more to build than it saves.
  target_compile_options(gtest PRIVATE -O0)
  target_compile_options(gmock PRIVATE -O0)
endif()
enable_testing()

if(WIN32 AND KV_RUN_TESTS)
  # Every Windows test program runs under wine64 in a private prefix of this build.
  set(KV_WINE_ROOT "${CMAKE_BINARY_DIR}/wine")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine/run-wine;${KV_WINE_ROOT}")
endif()

# kv_add_gtest(name [PORTABLE] [WINE_PREFIX folder] SOURCES ... LIBS ...):
# one test program, its cases listed to ctest. PORTABLE: tests of the
# portable code, whose program is one test under an emulator. WINE_PREFIX:
# a Windows program that changes what the whole prefix sees (its drives)
# runs in a prefix of its own there: Wine's other processes keep a drive
# they saw for a second, and a folder made meanwhile in the inode of the
# drive's removed root would read as that drive's. With KV_TEST_PER_PROGRAM (the native and
# win64 presets) every program is one test: a sanitized start, or a start
# under wine64, costs more than most cases.
function(kv_add_gtest name)
  cmake_parse_arguments(ARG "PORTABLE" "WINE_PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kv_testsupport GTest::gmock GTest::gtest kv_options)
  # The test framework's headers are the bulk of every test file: compile them once.
  target_precompile_headers(${name} REUSE_FROM kv_testsupport)
  if(KV_RUN_TESTS AND (KV_TEST_PER_PROGRAM OR (ARG_PORTABLE AND CMAKE_CROSSCOMPILING_EMULATOR)))
    # Under an emulator each start costs about a second: the program runs
    # once, printing only what fails.
    if(ARG_WINE_PREFIX)
      add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/KVSPatch/tests/uninstallRuns/inOwnPrefix.sh ${CMAKE_SOURCE_DIR}/tools/wine/run-wine
                ${ARG_WINE_PREFIX} $<TARGET_FILE:${name}> --gtest_brief=1)
    else()
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
  elseif(KV_RUN_TESTS)
    # A parameter without a printer prints as its bytes, padding and addresses
    # included, so cases keep their index or their own name.
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 300
      PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# kv_unity_groups(target GROUP source... [GROUP source...]...): each group of
# the target's test sources compiles as one file, which saves most of what
# their shared framework code costs each one. A group holds neighbouring
# files whose file-local names do not clash, in the program's order (tests
# register in link order); a source in no group compiles on its own.
function(kv_unity_groups target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(n 0)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "GROUP")
      math(EXPR n "${n} + 1")
    else()
      # Zero-padded: the groups link in the order of their names.
      string(LENGTH "${n}" width)
      set(group "${n}")
      if(width LESS 2)
        set(group "0${n}")
      endif()
      set_source_files_properties(${arg} PROPERTIES UNITY_GROUP ${target}_${group})
    endif()
  endforeach()
endfunction()

