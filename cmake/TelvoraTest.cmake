# telvora_test(NAME SOURCES a.cpp b.cpp [LIBS x y] [LABELS l] [OUTSIDE_BYTES FILTER] [SHARDS n])
# One GoogleTest executable, registered with ctest. Tests run with a private
# XDG_CONFIG_HOME, TELVORA_PROGRAM_DIR and working directory (see
# tests/support/testenv.h) and with the offscreen Qt platform.
#
# OUTSIDE_BYTES marks a program whose tests feed broken, truncated or random
# outside bytes to one of our readers; FILTER (a --gtest_filter, "*" for all)
# picks those tests. The program gets the label outside-bytes. In a sanitizer
# tree (TELVORA_SANITIZE) the label goes to a second test, NAME.outside-bytes,
# that runs only the picked tests, so that `ctest -L outside-bytes` there stays
# short; a sanitizer report ends that test and fails it.
# SHARDS n (n > 1) registers a long program as n ctest tests NAME.1 .. NAME.n,
# each running every n-th of its tests (GoogleTest's sharding), so that
# `ctest -j` spreads it over the cores instead of waiting for it at the end;
# in a sanitizer tree its outside-bytes test is shared out the same way.
# Leak checking is on: the outside-bytes tests run clean with it, libraries
# included, so a leak on a path that refuses broken input fails them too.
set(TELVORA_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

function(telvora_test name)
  cmake_parse_arguments(T "" "OUTSIDE_BYTES;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE telvora_testsupport ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set(env "QT_QPA_PLATFORM=offscreen;TELVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};TELVORA_BIN_DIR=${TELVORA_OUT_DIR}")
  if(TELVORA_SANITIZE)
    list(APPEND env ${TELVORA_SANITIZER_ENV})
  endif()
  set(tests ${name})
  if(T_SHARDS GREATER 1)
    set(tests "")
    foreach(shard RANGE 1 ${T_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}.${shard} COMMAND ${name})
      set_tests_properties(${name}.${shard} PROPERTIES ENVIRONMENT
        "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}" TIMEOUT 600)
      list(APPEND tests ${name}.${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  endif()
  set(labels ${T_LABELS})
  if(DEFINED T_OUTSIDE_BYTES)
    set_property(GLOBAL APPEND PROPERTY TELVORA_OUTSIDE_BYTES_TESTS ${name})
    if(TELVORA_SANITIZE AND T_SHARDS GREATER 1)
      foreach(shard RANGE 1 ${T_SHARDS})
        math(EXPR index "${shard} - 1")
        add_test(NAME ${name}.outside-bytes.${shard} COMMAND ${name} --gtest_filter=${T_OUTSIDE_BYTES})
        set_tests_properties(${name}.outside-bytes.${shard} PROPERTIES ENVIRONMENT
          "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}" TIMEOUT 600 LABELS outside-bytes)
      endforeach()
    elseif(TELVORA_SANITIZE)
      add_test(NAME ${name}.outside-bytes COMMAND ${name} --gtest_filter=${T_OUTSIDE_BYTES})
      set_tests_properties(${name}.outside-bytes PROPERTIES
        ENVIRONMENT "${env}" TIMEOUT 600 LABELS outside-bytes)
    else()
      list(APPEND labels outside-bytes)
    endif()
  endif()
  if(labels)
    set_tests_properties(${tests} PROPERTIES LABELS "${labels}")
  endif()
endfunction()
