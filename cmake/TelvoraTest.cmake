# telvora_test(NAME SOURCES a.cpp b.cpp [LIBS x y] [LABELS l])
# One GoogleTest executable, registered with ctest. Tests run with a private
# XDG_CONFIG_HOME, TELVORA_PROGRAM_DIR and working directory (see
# tests/support/testenv.h) and with the offscreen Qt platform.
function(telvora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE telvora_testsupport ${T_LIBS} GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TELVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};TELVORA_BIN_DIR=${TELVORA_OUT_DIR}"
    TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
