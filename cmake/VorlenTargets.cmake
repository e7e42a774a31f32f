# Helpers that every folder uses to declare its tests, fuzz targets and benchmarks.

# vorlen_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; each test case becomes a CTest test.
function(vorlen_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# vorlen_fuzz(NAME name SOURCES ... LIBS ... CORPUS dir)
# A libFuzzer target (clang, VORLEN_FUZZ=ON) or, elsewhere, the same entry point behind a
# small driver that runs every file of the seed corpus. Either way the corpus runs in CTest.
function(vorlen_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(VORLEN_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${F_NAME} PRIVATE fuzz_standalone_main)
  endif()
  if(VORLEN_TESTS AND F_CORPUS)
    add_test(NAME ${F_NAME}.corpus
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DCORPUS=${F_CORPUS}
              -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzCorpus.cmake)
    set_tests_properties(${F_NAME}.corpus PROPERTIES LABELS fuzz)
  endif()
endfunction()

# vorlen_bench(NAME name SOURCES ... LIBS ...)
function(vorlen_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
