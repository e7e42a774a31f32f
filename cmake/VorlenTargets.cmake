# Helpers that every folder uses to declare its tests, fuzz targets and benchmarks.

# Xvfb, for tests that need a display of their own (tests/support/own-display.sh).
find_program(VORLEN_XVFB Xvfb)

# In gcc's optimised builds the test programs' own sources are compiled at -O1: they spend
# most of their compile time in gcc's optimiser (GoogleTest's macros, tables of cases), and
# -O1 takes some 30 % less of it. The code under test, in the libraries, keeps the build
# type's level; the warnings that need the optimiser's analysis still run at -O1.
option(VORLEN_TEST_SOURCES_O1 "Compile the test programs' own sources at -O1 in gcc's optimised builds" ON)

# Line tables are all a test program's own sources need, for a backtrace or a sanitizer report;
# full debug info makes the GoogleTest-heavy sources compile about a third slower. The code
# under test keeps the build type's debug info.
function(vorlen_test_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  if(VORLEN_TEST_SOURCES_O1 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
endfunction()

# GoogleTest's header and the standard headers most tests use, compiled once and shared by
# every test program: parsing them costs a few seconds in each of some three hundred sources.
# On by default with clang only. gcc 12 gains little (its test sources spend their time in the
# optimiser) and, given the header precompiled, reports false -Warray-bounds warnings inside
# std::string's inlined code that it keeps quiet about when it parses the headers. A compiler
# cache does not store compilations that use a precompiled header without extra settings, so
# under a compiler launcher (a cache) the default is off too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(vorlen_pch_default ON)
else()
  set(vorlen_pch_default OFF)
endif()
option(VORLEN_PCH "Precompile GoogleTest's and the common standard headers for the test programs" ${vorlen_pch_default})

# The program that owns the tests' precompiled header: no sources of its own, the flags every
# test program has, so each of them can take the header over.
function(vorlen_test_pch_owner)
  if(TARGET vorlen_test_pch)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/vorlen_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The test programs' precompiled header is built with this program's flags.\n")
  endif()
  add_executable(vorlen_test_pch ${source})
  target_link_libraries(vorlen_test_pch PRIVATE GTest::gtest GTest::gtest_main)
  vorlen_test_debug_info(vorlen_test_pch)
  target_precompile_headers(vorlen_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdint> <filesystem> <functional> <memory>
    <random> <string> <thread> <vector>)
endfunction()

# A test program's cases each start a process of their own unless batched: under the
# sanitizers a process's start, its fixtures' set-up and the leak check at its end cost about
# half a second of processor time (two seconds where it draws: the GL driver's start), as much
# as the cases of a typical program themselves. The cases of programs that need no display
# of their own run in batches of this many consecutive cases, one process and one CTest test
# per batch; 1 gives one CTest test per case.
set(VORLEN_TEST_BATCH 8 CACHE STRING "Cases per process for test programs that share the display (1: one per case)")

# vorlen_test(NAME name SOURCES ... LIBS ... [LABELS ...] [OWN_DISPLAY]
#             [TIMEOUT seconds] [COST n])
# One GoogleTest executable; its cases become CTest tests, one per case or one per batch.
function(vorlen_test)
  cmake_parse_arguments(T "OWN_DISPLAY" "NAME;TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main)
  vorlen_test_debug_info(${T_NAME})
  if(VORLEN_PCH)
    vorlen_test_pch_owner()
    target_precompile_headers(${T_NAME} REUSE_FROM vorlen_test_pch)
  endif()
  set(serial FALSE)
  # OWN_DISPLAY: cases that move the pointer or take the keyboard focus. With Xvfb each case
  # runs on an X server of its own, beside the other tests; without it, alone on the shared one.
  if(T_OWN_DISPLAY)
    if(VORLEN_XVFB)
      set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own-display.sh)
    else()
      set(serial TRUE)
    endif()
  endif()
  # TIMEOUT: seconds for cases longer than the test command's default (long runs under the sanitizers).
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  # COST: a program holding a case of minutes under the sanitizers. A parallel run starts the
  # costliest first; a fresh build has no measured costs, and such a case started late would
  # run on alone at the end.
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  # An empty label list would vanish from the property list and turn the next word into a label.
  set(labels)
  if(T_LABELS)
    set(labels LABELS "${T_LABELS}")
  endif()
  # Cases that need no display of their own, may run beside others and take no longer than
  # the default timeout: in batches, one process each (see VORLEN_TEST_BATCH). Cases of a
  # program with a longer timeout (games on a real engine, long runs under the sanitizers)
  # stay one test each, so that they run side by side; a process's start is little beside them.
  if(VORLEN_TEST_BATCH GREATER 1 AND NOT T_OWN_DISPLAY AND NOT T_TIMEOUT)
    set(batches ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_batches.cmake)
    string(REPLACE ";" "|" batch_labels "${T_LABELS}")
    add_custom_command(TARGET ${T_NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${T_NAME}> -DNAME=${T_NAME} -DOUTPUT=${batches}
              -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -DBATCH=${VORLEN_TEST_BATCH}
              "-DLABELS=${batch_labels}" -DCOST=${T_COST}
              -P ${PROJECT_SOURCE_DIR}/cmake/GTestBatches.cmake
      BYPRODUCTS ${batches}
      VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_batches_include.cmake)
    file(WRITE ${include_file}
      "if(EXISTS [==[${batches}]==])\n  include([==[${batches}]==])\nelse()\n"
      "  add_test(${T_NAME}_NOT_BUILT ${T_NAME}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${labels} RUN_SERIAL ${serial} ${timeout} ${cost}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vorlen_fuzz(NAME name SOURCES ... LIBS ... CORPUS dir...)
# A libFuzzer target (clang, VORLEN_FUZZ=ON) or, elsewhere, the same entry point behind a
# small driver that runs every file of the seed corpus. Either way the corpus runs in CTest.
# The corpus may span several folders (seeds written at build time, inputs kept from fuzzing);
# every target and its folders are listed in fuzz-targets.txt of the build for tools/fuzz.sh.
function(vorlen_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(VORLEN_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${F_NAME} PRIVATE fuzz_standalone_main)
  endif()
  set_property(GLOBAL APPEND PROPERTY VORLEN_FUZZ_TARGETS ${F_NAME})
  foreach(folder IN LISTS F_CORPUS)
    set_property(GLOBAL APPEND_STRING PROPERTY VORLEN_FUZZ_MANIFEST "${F_NAME}\t$<TARGET_FILE:${F_NAME}>\t${folder}\n")
  endforeach()
  if(VORLEN_TESTS AND F_CORPUS)
    # A list cannot pass through the test's command line whole; "|" separates the folders.
    string(REPLACE ";" "|" folders "${F_CORPUS}")
    add_test(NAME ${F_NAME}.corpus
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DCORPUS=${folders}
              -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzCorpus.cmake)
    set_tests_properties(${F_NAME}.corpus PROPERTIES LABELS fuzz)
  endif()
endfunction()

# Every target of the build whose TYPE matches `types`, in every folder below `dir`.
function(vorlen_collect_targets dir types out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "${types}")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    vorlen_collect_targets(${folder} "${types}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Run once every folder is read (the top-level file defers it): the fuzz manifest, and with
# VORLEN_FUZZ_LIBRARIES libFuzzer's coverage instrumentation on every library target, so a
# fuzz target sees the edges of the code it drives and not only its own source. The other
# programs that link these libraries still run: the sanitizer runtime answers the coverage
# callbacks, and without sanitizers libFuzzer's runtime without its main does.
function(vorlen_finish_targets)
  get_property(manifest GLOBAL PROPERTY VORLEN_FUZZ_MANIFEST)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${manifest}")
  if(NOT (VORLEN_FUZZ AND VORLEN_FUZZ_LIBRARIES))
    return()
  endif()
  vorlen_collect_targets(${PROJECT_SOURCE_DIR} "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" libraries)
  foreach(library IN LISTS libraries)
    set_property(TARGET ${library} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  endforeach()
  if(NOT VORLEN_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.fuzzer_no_main-${CMAKE_SYSTEM_PROCESSOR}.a
                    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${runtime}")
      message(FATAL_ERROR "VORLEN_FUZZ needs clang's libFuzzer runtime (libclang_rt.fuzzer_no_main)")
    endif()
    get_property(fuzzers GLOBAL PROPERTY VORLEN_FUZZ_TARGETS)
    vorlen_collect_targets(${PROJECT_SOURCE_DIR} "^EXECUTABLE$" programs)
    foreach(program IN LISTS programs)
      if(NOT program IN_LIST fuzzers)
        set_property(TARGET ${program} APPEND PROPERTY LINK_LIBRARIES ${runtime})
      endif()
    endforeach()
  endif()
endfunction()

# vorlen_bench(NAME name SOURCES ... LIBS ...)
function(vorlen_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
