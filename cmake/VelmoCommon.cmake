# Build rules shared by every folder: warnings, sanitizers, tests in an isolated environment,
# fuzz targets, and the build tree's machine hive.

set(VELMO_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELMO_WARNINGS -Wshadow=local)
  # GCC 12 at -O3 reports overlapping copies inside std::string's operator+ that cannot happen
  # (GCC bug 105329, fixed in 13); the Release build (the package) would not compile otherwise.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND CMAKE_BUILD_TYPE STREQUAL "Release")
    list(APPEND VELMO_WARNINGS -Wno-restrict)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND VELMO_WARNINGS -Wshadow-uncaptured-local)
endif()
if(VELMO_WERROR)
  list(APPEND VELMO_WARNINGS -Werror)
endif()

# Fuzzing instruments the whole tree for coverage, so libFuzzer sees into the libraries its
# entry points call, not only into the entry points themselves.
if(VELMO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warnings to one of its own targets.
function(velmo_target_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELMO_WARNINGS}>
                                           $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra $<$<BOOL:${VELMO_WERROR}>:-Werror>>)
endfunction()

# The real audio files the tests read live outside the repository, beside it by default. When
# they are missing, the one test `fixtures_present` (tests/) fails with the folder it looked in and every
# other test is reported as not run, instead of each failing on its own unreadable input.
set(VELMO_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/../shared/fixtures" CACHE PATH
    "Folder of the real audio files the tests read (with its MANIFEST.md)")
if(VELMO_BUILD_TESTS)
  if(NOT EXISTS "${VELMO_FIXTURES_DIR}/MANIFEST.md")
    message(WARNING "The test fixtures are not in ${VELMO_FIXTURES_DIR}: "
                    "set -DVELMO_FIXTURES_DIR=<folder>, or the tests will not run.")
  endif()
endif()

# velmo_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program run by CTest through run-isolated.sh: every test gets temporary hives,
# home and XDG folders, the offscreen Qt platform, and a desktop opener that opens nothing.
function(velmo_add_test)
  if(NOT VELMO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  velmo_target_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    VELMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELMO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VELMO_FIXTURES_DIR="${VELMO_FIXTURES_DIR}")
  add_test(NAME ${T_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED audio_fixtures
    ENVIRONMENT "VELMO_BUILD_ETC=${VELMO_BUILD_HIVE_DIR};VELMO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VELMO_LIB_DIR=${CMAKE_BINARY_DIR}/lib"
    LABELS "${T_LABELS}")
endfunction()

# velmo_add_fuzz_target(NAME name SOURCES ... LIBS ... CORPUS dir)
# With VELMO_FUZZ (clang) a libFuzzer program; otherwise a replay program, run as a test, that
# feeds every file of the corpus folder (crashers kept as regression cases) to the same entry.
function(velmo_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VELMO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  else()
    add_executable(${F_NAME}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    velmo_target_warnings(${F_NAME}_replay)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    if(VELMO_BUILD_TESTS)
      add_test(NAME ${F_NAME}_replay
               COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh $<TARGET_FILE:${F_NAME}_replay> ${F_CORPUS})
      set_tests_properties(${F_NAME}_replay PROPERTIES TIMEOUT 600 LABELS fuzz)
    endif()
  endif()
endfunction()

# velmo_machine_value(NAME "HomeURL" TEXT "...") or (NAME "X" NUMBER 5): a value of the machine
# hive, the same in the build tree and in an installation.
# velmo_machine_value(NAME "MP3Decoder" LIBRARY target): the full path of a library of the
# installation folder (the build tree's own file in the build tree).
# velmo_machine_value(NAME "HelpFile" TEXT "<build tree path>" INSTALLED "<installed path>"):
# a value that differs. TEXT and INSTALLED may hold generator expressions.
function(velmo_machine_value)
  cmake_parse_arguments(M "" "NAME;TEXT;NUMBER;LIBRARY;INSTALLED" "" ${ARGN})
  if(DEFINED M_NUMBER)
    math(EXPR hex "${M_NUMBER}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 digits)
    string(LENGTH "${digits}" len)
    while(len LESS 8)
      string(PREPEND digits "0")
      string(LENGTH "${digits}" len)
    endwhile()
    set(line "\"${M_NAME}\"=dword:${digits}")
    set_property(GLOBAL APPEND PROPERTY VELMO_MACHINE_LINES "${line}")
    set_property(GLOBAL APPEND PROPERTY VELMO_INSTALLED_MACHINE_LINES "${line}")
    return()
  endif()
  if(M_LIBRARY)
    set(M_TEXT "$<TARGET_FILE:${M_LIBRARY}>")
    set(M_INSTALLED "${VELMO_INSTALL_FULL_LIBDIR}/$<TARGET_FILE_NAME:${M_LIBRARY}>")
  elseif(NOT DEFINED M_INSTALLED)
    set(M_INSTALLED "${M_TEXT}")
  endif()
  velmo_machine_text_line(line "${M_NAME}" "${M_TEXT}")
  set_property(GLOBAL APPEND PROPERTY VELMO_MACHINE_LINES "${line}")
  velmo_machine_text_line(line "${M_NAME}" "${M_INSTALLED}")
  set_property(GLOBAL APPEND PROPERTY VELMO_INSTALLED_MACHINE_LINES "${line}")
endfunction()

# One text value in hive syntax: backslashes and quotes escaped.
function(velmo_machine_text_line out name text)
  string(REPLACE "\\" "\\\\" esc "${text}")
  string(REPLACE "\"" "\\\"" esc "${esc}")
  set(${out} "\"${name}\"=\"${esc}\"" PARENT_SCOPE)
endfunction()

# Writes the build tree's velmora/machine.reg from every velmo_machine_value of the build.
function(velmo_write_machine_hive)
  get_property(lines GLOBAL PROPERTY VELMO_MACHINE_LINES)
  set(content "; Machine-wide settings of this build tree, written by the build.\n")
  string(APPEND content "[Software\\Tarnwick Development\\Velmo\\Converter]\n")
  foreach(l IN LISTS lines)
    string(APPEND content "${l}\n")
  endforeach()
  file(GENERATE OUTPUT ${VELMO_BUILD_HIVE_DIR}/machine.reg CONTENT "${content}")
endfunction()
