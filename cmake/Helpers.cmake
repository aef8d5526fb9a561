# Add the nearest subdirectories below the current source directory that have
# a CMakeLists.txt (at any depth), so each area adds itself by creating one.
function(qguard_add_subdirs)
  set(rel "${ARGV0}")
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${rel}*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child})
      file(RELATIVE_PATH r ${CMAKE_CURRENT_SOURCE_DIR} ${child})
      if(EXISTS ${child}/CMakeLists.txt)
        add_subdirectory(${r})
      else()
        qguard_add_subdirs("${r}/")
      endif()
    endif()
  endforeach()
endfunction()

# Sanitized builds (asan, tsan) run every process several times slower
# than the normal build: their tests get three times its limits, so that
# a limit leaves room for a slow or busy machine in every flavour.
if(QGUARD_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(QGUARD_TIMEOUT_FACTOR 3)
else()
  set(QGUARD_TIMEOUT_FACTOR 1)
endif()
# The limit of a test in seconds: <seconds> in the normal build.
function(qguard_timeout var seconds)
  math(EXPR _t "${seconds} * ${QGUARD_TIMEOUT_FACTOR}")
  set(${var} ${_t} PARENT_SCOPE)
endfunction()
qguard_timeout(QGUARD_TEST_TIMEOUT 300)

# A GoogleTest executable registered with CTest (limit QGUARD_TEST_TIMEOUT).
#   qguard_add_gtest(NAME name SOURCES ... LIBS ...)
function(qguard_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${QGUARD_TEST_TIMEOUT})
endfunction()

# A Google Benchmark executable (not run by CTest).
function(qguard_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# A fuzz target: a libFuzzer binary when QGUARD_FUZZ is on (clang), else a
# replay program over the target's seed corpus. Either way CTest runs it:
# libFuzzer for a bounded number of runs, the replay program over the seeds.
#   qguard_add_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir...])
function(qguard_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME})
  endif()
  if(QGUARD_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/corpus-${F_NAME})
    file(MAKE_DIRECTORY ${_work})
    add_test(NAME fuzz.${F_NAME}
             COMMAND ${F_NAME} -runs=20000 -max_total_time=20 ${_work} ${F_CORPUS})
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz.${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
  endif()
endfunction()
