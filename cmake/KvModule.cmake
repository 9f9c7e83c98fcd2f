# Builds one static library per subsystem from the folder table in Subsystems.cmake,
# and the test, fuzz-replay and benchmark programs that go with them.

set(KV_SUBSYSTEMS "")

function(kv_pattern_regex pattern out)
  string(REGEX REPLACE "([.+])" "\\\\\\1" p "${pattern}")
  if(p MATCHES "/\\*\\*$")
    string(REGEX REPLACE "/\\*\\*$" "/" p "${p}")
    set(re "^${p}")
  elseif(p MATCHES "/\\*$")
    string(REGEX REPLACE "/\\*$" "/[^/]+$" p "${p}")
    set(re "^${p}")
  else()
    set(re "^${p}([^/]*$|/)")
  endif()
  set(${out} "${re}" PARENT_SCOPE)
endfunction()

function(kv_subsystem name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPENDS;PATTERNS" ${ARGN})
  set(regexes "")
  foreach(p IN LISTS ARG_PATTERNS)
    kv_pattern_regex("${p}" re)
    list(APPEND regexes "${re}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KV_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY KV_SUB_${name}_LABEL "${ARG_LABEL}")
  set_property(GLOBAL PROPERTY KV_SUB_${name}_DEPENDS "${ARG_DEPENDS}")
  set_property(GLOBAL PROPERTY KV_SUB_${name}_REGEXES "${regexes}")
endfunction()

# The subsystem whose patterns first match a path relative to src/ (or tests/).
function(kv_subsystem_of rel out)
  get_property(subs GLOBAL PROPERTY KV_SUBSYSTEMS)
  foreach(s IN LISTS subs)
    get_property(regexes GLOBAL PROPERTY KV_SUB_${s}_REGEXES)
    foreach(re IN LISTS regexes)
      if(rel MATCHES "${re}")
        set(${out} ${s} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(kv_finish_subsystems)
  file(GLOB_RECURSE all_src CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.c)
  list(REMOVE_ITEM all_src Client/Main/Main.cpp Base/Os/Linux/LxSanitizer.cpp)
  get_property(subs GLOBAL PROPERTY KV_SUBSYSTEMS)
  foreach(s IN LISTS subs)
    set(src_${s} "")
  endforeach()
  foreach(f IN LISTS all_src)
    kv_subsystem_of("${f}" s)
    if(NOT s)
      message(FATAL_ERROR "src/${f} belongs to no subsystem: add its folder to cmake/Subsystems.cmake")
    endif()
    list(APPEND src_${s} ${CMAKE_SOURCE_DIR}/src/${f})
  endforeach()

  add_library(kv_all INTERFACE)
  foreach(s IN LISTS subs)
    get_property(deps GLOBAL PROPERTY KV_SUB_${s}_DEPENDS)
    list(TRANSFORM deps PREPEND kv_)
    if(src_${s})
      add_library(kv_${s} STATIC ${src_${s}})
      kv_unity_groups(kv_${s} library ${src_${s}})
      target_include_directories(kv_${s} PUBLIC ${CMAKE_SOURCE_DIR}/src)
      target_link_libraries(kv_${s} PUBLIC ${deps} Threads::Threads)
    else()
      add_library(kv_${s} INTERFACE)
      target_include_directories(kv_${s} INTERFACE ${CMAKE_SOURCE_DIR}/src)
      target_link_libraries(kv_${s} INTERFACE ${deps} Threads::Threads)
    endif()
    target_link_libraries(kv_all INTERFACE kv_${s})
  endforeach()
  # Extra link needs of a subsystem go in src/<area>/Link.cmake files next to the code.
  file(GLOB_RECURSE link_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/Link.cmake)
  foreach(lf IN LISTS link_files)
    include(${lf})
  endforeach()
endfunction()

# The image library's references: pixman's channel expansion, libsquish's DXT
# coder, Eigen's matrices, nvtt's mip chains and TurboJPEG's whole-picture
# encoder (stb_dxt and stb_image_resize are headers).
macro(kv_find_image_references)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KV_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
  pkg_check_modules(KV_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  find_library(SQUISH_LIB squish REQUIRED)
  find_package(Eigen3 CONFIG REQUIRED)
  find_library(NVTT_LIB nvtt REQUIRED)
  set(KV_IMAGE_REFERENCES PkgConfig::KV_PIXMAN PkgConfig::KV_TURBOJPEG ${SQUISH_LIB} Eigen3::Eigen ${NVTT_LIB})
endmacro()

# libmpg123 is the MP3 decoder's reference; libmp3lame (static, so that tests can
# also read its copies of the standard tables) encodes the test files.
macro(kv_find_sound_references)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KV_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
  find_library(MP3LAME_LIB NAMES libmp3lame.a mp3lame REQUIRED)
  set(KV_SOUND_REFERENCES PkgConfig::KV_MPG123 ${MP3LAME_LIB})
endmacro()

# Detour's polygon queries are the reference of point location on path maps;
# Recast's heightfield is the reference of the path maps' build from terrain;
# Detour's crowd is the reference of the agents' movement with contacts.
macro(kv_find_path_references)
  find_library(DETOUR_LIB Detour REQUIRED)
  find_library(DETOUR_CROWD_LIB DetourCrowd REQUIRED)
  find_library(RECAST_LIB Recast REQUIRED)
  find_path(DETOUR_INCLUDE DetourNavMeshQuery.h PATH_SUFFIXES recastnavigation REQUIRED)
  if(NOT TARGET kv_detour)
    add_library(kv_detour INTERFACE IMPORTED GLOBAL)
    target_link_libraries(kv_detour INTERFACE ${DETOUR_CROWD_LIB} ${DETOUR_LIB} ${RECAST_LIB})
    target_include_directories(kv_detour INTERFACE ${DETOUR_INCLUDE})
  endif()
  set(KV_PATH_REFERENCES kv_detour)
endmacro()

# Embree's ray queries are the reference of the geosets' picks.
macro(kv_find_gfx_references)
  find_package(embree 3 CONFIG REQUIRED)
  set(KV_GFX_REFERENCES embree)
endmacro()

# meshoptimizer is the reference of mesh reduction.
macro(kv_find_model_references)
  find_package(meshoptimizer CONFIG REQUIRED)
  set(KV_MODEL_REFERENCES meshoptimizer::meshoptimizer)
endmacro()

function(kv_add_test_support)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  if(support)
    add_library(kv_test_support STATIC ${support})
    # Only this file holds the checkout's path, so objects from the compiler
    # cache never carry another checkout's.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/SourceTree.cpp PROPERTIES
      COMPILE_DEFINITIONS "KV_SOURCE_ROOT=\"${CMAKE_SOURCE_DIR}\"")
    # Fakes that stand in front of a module's seam include its header; the
    # scene fixture writes the content set and serves it with the peer.
    target_include_directories(kv_test_support PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
      ${CMAKE_SOURCE_DIR}/tools)
  else()
    add_library(kv_test_support INTERFACE)
  endif()
  target_include_directories(kv_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  # References that none of us wrote, for tests that check against them.
  find_package(ZLIB REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_library(GMP_LIB gmp REQUIRED)
  find_library(UUID_LIB uuid REQUIRED)
  kv_find_image_references()
  kv_find_sound_references()
  kv_find_path_references()
  kv_find_model_references()
  kv_find_gfx_references()
  find_package(ICU REQUIRED COMPONENTS uc i18n io)
  target_include_directories(kv_test_support PRIVATE ${KV_MPG123_INCLUDE_DIRS})
  target_link_libraries(kv_test_support INTERFACE kv_all GTest::gtest GTest::gmock
    ZLIB::ZLIB OpenSSL::Crypto ${GMP_LIB} ${UUID_LIB} ${KV_IMAGE_REFERENCES} ${KV_SOUND_REFERENCES} ${KV_PATH_REFERENCES} ${KV_MODEL_REFERENCES}
    ${KV_GFX_REFERENCES} ICU::uc ICU::i18n ICU::io
    # the windowed roads count the frames the program presents, and time
    # their holds and drags by the X server's clock
    Xdamage Xtst)
endfunction()

# Test code is mostly calls into the libraries and assertions: in the
# sanitizer build it compiles without the optimiser (about half the time of
# -O1) while the libraries under test keep theirs; the Release build
# optimises everything as players get it.
# Under the sanitizers the test code also drops the undefined-behaviour checks
# and its debug lines, which each doubled a test batch's compile; the
# libraries keep both, and the test code keeps AddressSanitizer.
function(kv_test_compile_options target)
  # A fixture in a test file's anonymous namespace is only flagged when the
  # file is compiled as part of a batch (kv_unity_groups).
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0> -Wno-subobject-linkage)
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -g0)
  endif()
endfunction()

# One precompiled header, GoogleTest and the standard headers most tests
# include, built once and used by every test program: parsing them was about
# a third of a test source's compile.
function(kv_add_test_pch)
  file(WRITE ${CMAKE_BINARY_DIR}/kv_test_pch.cpp "")
  add_library(kv_test_pch OBJECT ${CMAKE_BINARY_DIR}/kv_test_pch.cpp)
  target_link_libraries(kv_test_pch PRIVATE kv_test_support GTest::gtest)
  kv_test_compile_options(kv_test_pch)
  target_precompile_headers(kv_test_pch PRIVATE <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdint> <cstdio>
    <cstdlib> <cstring> <filesystem> <functional> <limits> <map> <memory> <random> <set> <string> <thread> <vector>)
endfunction()

# Sources are compiled a folder at a time, in batches of at most
# KV_UNITY_BATCH files: each source alone repeats the parsing and code
# generation of the same headers and templates, which was one half (library
# sources) to two thirds (test sources) of its compile. Batches stay within a
# folder so that a new file only moves its neighbours; names local to a file
# must therefore differ from its folder's. Library sources that define macros
# or open namespaces at file scope, which would reach the next files of a
# batch, compile alone, and so do those of cmake/UnityAlone.cmake.
set(KV_UNITY_BATCH 8 CACHE STRING "Sources compiled together (1: each alone)")
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)
function(kv_unity_groups target kind)
  if(KV_UNITY_BATCH LESS_EQUAL 1)
    return()
  endif()
  set(dirs "")
  foreach(src IN LISTS ARGN)
    # A generated table included for its definitions can be in a batch once.
    set(leaks "^#include \".*\\.inc\"")
    if(kind STREQUAL "library")
      string(APPEND leaks "|^#define |^using namespace ")
    endif()
    file(STRINGS "${src}" leaking REGEX "${leaks}")
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} "${src}")
    if(leaking OR rel IN_LIST KV_UNITY_ALONE)
      set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(dir "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" id)
    list(APPEND dirs ${id})
    list(APPEND srcs_${id} "${src}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(id IN LISTS dirs)
    list(SORT srcs_${id})
    list(LENGTH srcs_${id} n)
    math(EXPR batches "(${n} + ${KV_UNITY_BATCH} - 1) / ${KV_UNITY_BATCH}")
    set(i 0)
    foreach(src IN LISTS srcs_${id})
      math(EXPR batch "${i} * ${batches} / ${n}")
      set_source_files_properties("${src}" PROPERTIES UNITY_GROUP "${id}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A batch includes its sources as headers, and GCC then warns of every class
  # with a member of a file-local type: each source is still in one object only.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# How a test program's tests become ctest tests. A process per test paid the
# sanitizers' start-up, the leak scan at exit and the graphics driver's set-up
# once for every test, several times the tests' own work: by default a plain
# program runs in a few shards, each a process that runs its share of the
# tests one after another. Soak, window and end-to-end programs keep a process
# per test (few tests, each long). KV_TEST_EACH=ON gives every test its own
# process, to show that each passes alone.
option(KV_TEST_EACH "A ctest test and a process for every test" OFF)
# Only window tests talk to the display (Xvfb under tools/test): the rest render
# on Mesa's surfaceless platform, as they do on a machine with no display, and
# so do not depend on the X server keeping up with a loaded machine.
set(KV_TEST_HEADLESS "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
set(KV_TEST_SHARD_FILES 6 CACHE STRING "Test sources a shard runs the tests of, about")

# Tests that must have a process to themselves even in a sharded program, as
# Suite.Name of the program: KV_TEST_ALONE_<program>. Each gets a ctest test
# <program>:<Suite.Name> and the shards leave it out.
# KV_TEST_EACH_<program> names suites whose every test runs alone: their
# tests are read from the sources (which then re-run the configuration when
# they change, so that no new test of such a suite goes unrun).
function(kv_test_shards exe labels count)
  set(filter "")
  set(alone ${KV_TEST_ALONE_${exe}})
  foreach(suite IN LISTS KV_TEST_EACH_${exe})
    foreach(src IN LISTS ARGN)
      file(STRINGS "${src}" lines REGEX "^TEST(_F)?\\(${suite}, *[A-Za-z0-9_]+\\)")
      if(lines)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${src}")
      endif()
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^TEST(_F)?\\(${suite}, *([A-Za-z0-9_]+)\\).*" "${suite}.\\2" name "${line}")
        list(APPEND alone ${name})
      endforeach()
    endforeach()
  endforeach()
  foreach(name IN LISTS alone)
    add_test(NAME ${exe}:${name} COMMAND ${exe} --gtest_filter=${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${exe}:${name} PROPERTIES LABELS "${labels}"
      ENVIRONMENT_MODIFICATION "${KV_TEST_HEADLESS}")
    string(APPEND filter ":${name}")
  endforeach()
  set(args "")
  if(filter)
    string(SUBSTRING "${filter}" 1 -1 filter)
    list(APPEND args --gtest_filter=-${filter})
  endif()
  math(EXPR shards "(${count} + ${KV_TEST_SHARD_FILES} - 1) / ${KV_TEST_SHARD_FILES}")
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${exe}:${i} COMMAND ${exe} ${args} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    # Tests before a death test may leave threads of the libraries behind
    # (graphics, sound, key store): a forked child would inherit their locks
    # held, so a death test starts the program afresh for its statement,
    # unless the test main finds its process with one thread (TestMain.cpp).
    set_tests_properties(${exe}:${i} PROPERTIES LABELS "${labels}"
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};GTEST_DEATH_TEST_STYLE=threadsafe"
      ENVIRONMENT_MODIFICATION "${KV_TEST_HEADLESS}")
  endforeach()
endfunction()

# One test program: its sources, linked with the shared test support, its tests
# added with the given labels.
function(kv_add_test_program exe labels)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE kv_test_support GTest::gtest)
  kv_test_compile_options(${exe})
  target_precompile_headers(${exe} REUSE_FROM kv_test_pch)
  kv_unity_groups(${exe} test ${ARGN})
  # A test that reads its own source lines back from a crash report keeps its
  # line tables, compiled alone (it says so with KV_TEST_LINE_TABLES).
  if(KV_SANITIZE)
    foreach(src IN LISTS ARGN)
      file(STRINGS "${src}" marks REGEX "KV_TEST_LINE_TABLES")
      if(marks)
        set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
          COMPILE_OPTIONS -g1)
      endif()
    endforeach()
  endif()
  # A test program starts once per shard, per death test and, with
  # KV_TEST_EACH, per test: position-dependent, it skips about a million
  # start-up relocations under the sanitizers.
  target_link_options(${exe} PRIVATE -no-pie)
  set_property(GLOBAL APPEND PROPERTY KV_TEST_PROGRAMS ${exe})
  # What the end-to-end label needs, built alone by `tools/test --e2e`.
  if(labels MATCHES "e2e")
    if(NOT TARGET kv_e2e)
      add_custom_target(kv_e2e)
      add_dependencies(kv_e2e kv kv_peer kv_content)
    endif()
    add_dependencies(kv_e2e ${exe})
  endif()
  if(NOT KV_TEST_EACH AND NOT labels MATCHES "soak|window|e2e")
    list(LENGTH ARGN count)
    kv_test_shards(${exe} "${labels}" ${count} ${ARGN})
    return()
  endif()
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TEST_LIST ${exe}_TESTS
    DISCOVERY_TIMEOUT 120)
  # The discovery's PROPERTIES flatten a list, so a second label would
  # become a property name: the labels are set on the listed tests after it.
  set(label_file ${CMAKE_BINARY_DIR}/${exe}_labels.cmake)
  file(WRITE ${label_file}
    "if(${exe}_TESTS)\n"
    "  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# The kind of a test source: *SoakTest.cpp (label soak), *WindowTest.cpp
# (label window), *E2eTest.cpp (label e2e: the built programs against the
# loopback peer), else "".
function(kv_test_kind file out)
  if(file MATCHES "SoakTest\\.cpp$")
    set(${out} _soak PARENT_SCOPE)
  elseif(file MATCHES "WindowTest\\.cpp$")
    set(${out} _window PARENT_SCOPE)
  elseif(file MATCHES "E2eTest\\.cpp$")
    set(${out} _e2e PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Test programs test_<base><kind> from the sources in the variables
# t_<base><kind> of the caller, each with the label and the kind's own.
macro(kv_add_test_kinds base label)
  foreach(kind "" "_soak" "_window" "_e2e")
    if(t_${base}${kind})
      set(labels ${label})
      if(kind)
        string(SUBSTRING "${kind}" 1 -1 kind_label)
        list(APPEND labels ${kind_label})
      endif()
      kv_add_test_program(test_${base}${kind} "${labels}" ${t_${base}${kind}})
    endif()
  endforeach()
endmacro()

# tests/<path>Test.cpp joins test_<subsystem><kind> (kv_test_kind). Tests of
# the tools (tests/tools/) are added by the tools' own CMakeLists.
function(kv_add_all_tests)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/tests/*Test.cpp)
  list(FILTER all_tests EXCLUDE REGEX "^(support|tools)/")
  get_property(subs GLOBAL PROPERTY KV_SUBSYSTEMS)
  foreach(f IN LISTS all_tests)
    kv_subsystem_of("${f}" s)
    if(NOT s)
      message(FATAL_ERROR "tests/${f} mirrors no subsystem folder")
    endif()
    kv_test_kind("${f}" kind)
    list(APPEND t_${s}${kind} ${CMAKE_SOURCE_DIR}/tests/${f})
  endforeach()
  foreach(s IN LISTS subs)
    get_property(label GLOBAL PROPERTY KV_SUB_${s}_LABEL)
    kv_add_test_kinds(${s} ${label})
  endforeach()
endfunction()

# tests/tools/<name>/*Test.cpp of a tool in tools/<name>: test_<name><kind>,
# linked with the tool libraries given.
function(kv_add_tool_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "TOOLS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/${name}/*Test.cpp)
  foreach(f IN LISTS tests)
    kv_test_kind("${f}" kind)
    list(APPEND t_${name}${kind} ${f})
  endforeach()
  kv_add_test_kinds(${name} ${ARG_LABEL})
  foreach(kind "" "_soak" "_window" "_e2e")
    if(TARGET test_${name}${kind})
      target_link_libraries(test_${name}${kind} PRIVATE ${ARG_TOOLS})
    endif()
  endforeach()
endfunction()

# Links a library into every test program made so far.
function(kv_link_all_tests lib)
  get_property(programs GLOBAL PROPERTY KV_TEST_PROGRAMS)
  foreach(exe IN LISTS programs)
    target_link_libraries(${exe} PRIVATE ${lib})
  endforeach()
endfunction()

# fuzz/<Name>Fuzz.cpp holds LLVMFuzzerTestOneInput. With g++ every target
# builds into one replay program, which runs every seed in fuzz/corpus/<Name>/
# as a test (label fuzz): one program a target linked the whole client a
# hundred times, most of a build's disk and a good part of its link time.
function(kv_add_fuzz_replays)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzz.cpp)
  set(decls "")
  set(rows "")
  set(objects "")
  # The standard headers the targets and the headers they test include,
  # parsed once: parsing was most of a target's compile.
  file(WRITE ${CMAKE_BINARY_DIR}/kv_fuzz_pch.cpp "")
  add_library(kv_fuzz_pch OBJECT ${CMAKE_BINARY_DIR}/kv_fuzz_pch.cpp)
  kv_test_compile_options(kv_fuzz_pch)
  target_link_libraries(kv_fuzz_pch PRIVATE kv_all)
  target_precompile_headers(kv_fuzz_pch PRIVATE <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <memory> <ostream> <string> <string_view> <vector>)
  foreach(f IN LISTS fuzzers)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "Fuzz$" "" name ${stem})
    # Each target's entry points get names of their own in the one program.
    add_library(kv_fuzz_${name} OBJECT ${f})
    kv_test_compile_options(kv_fuzz_${name})
    target_precompile_headers(kv_fuzz_${name} REUSE_FROM kv_fuzz_pch)
    target_link_libraries(kv_fuzz_${name} PRIVATE kv_all)
    target_include_directories(kv_fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(kv_fuzz_${name} PRIVATE
      LLVMFuzzerTestOneInput=KvFuzzOne_${name} LLVMFuzzerInitialize=KvFuzzInit_${name})
    list(APPEND objects $<TARGET_OBJECTS:kv_fuzz_${name}>)
    string(APPEND decls "extern \"C\" int KvFuzzOne_${name}(const uint8_t*, size_t);\n")
    string(APPEND rows "    {\"${name}\", KvFuzzOne_${name}},\n")
    add_test(NAME fuzz.${name}
      COMMAND fuzz_replay ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz ENVIRONMENT_MODIFICATION "${KV_TEST_HEADLESS}")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/ReplayTargets.inc CONTENT "${decls}\nconst KvFuzzTarget kFuzzTargets[] = {\n${rows}};\n")
  add_executable(fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/support/Replay.cpp ${objects})
  kv_test_compile_options(fuzz_replay)
  target_link_libraries(fuzz_replay PRIVATE kv_all)
  target_include_directories(fuzz_replay PRIVATE ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

function(kv_add_fuzzers)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzz.cpp)
  foreach(f IN LISTS fuzzers)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "Fuzz$" "" name ${stem})
    add_executable(fuzz_${name} ${f})
    target_link_libraries(fuzz_${name} PRIVATE kv_all)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()

# bench/<Name>Bench.cpp becomes bench_<Name>, linked with the reference libraries.
function(kv_add_benchmarks)
  find_package(ZLIB REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_library(GMP_LIB gmp REQUIRED)
  find_library(SQLITE3_LIB sqlite3 REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n io)
  kv_find_image_references()
  kv_find_sound_references()
  kv_find_path_references()
  kv_find_model_references()
  kv_find_gfx_references()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*Bench.cpp)
  foreach(f IN LISTS benches)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "Bench$" "" name ${stem})
    add_executable(bench_${name} ${f})
    target_link_libraries(bench_${name} PRIVATE kv_all benchmark::benchmark
      ZLIB::ZLIB OpenSSL::Crypto ${GMP_LIB} ${SQLITE3_LIB} ${KV_IMAGE_REFERENCES} ${KV_SOUND_REFERENCES} ${KV_PATH_REFERENCES} ${KV_MODEL_REFERENCES}
      ${KV_GFX_REFERENCES} ICU::uc ICU::i18n ICU::io)
    target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)
  endforeach()
  # The engine scene's benchmark runs the tests' scene fixture (which downloads
  # from the loopback peer) and its plain GL floor.
  # The engine scene waits for its downloads in real time, scaled by the machine's slowdown.
  set(kv_scene_wait ${CMAKE_SOURCE_DIR}/tests/support/StepUntil.cpp ${CMAKE_SOURCE_DIR}/tests/support/MachineSlowdown.cpp)
  if(TARGET bench_EngineScene)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_EngineScene PRIVATE ${s}/EngineScene.cpp ${kv_scene_wait} ${s}/GlSceneFloor.cpp ${s}/Dx9Recorder.cpp
      ${s}/Spawn.cpp ${s}/TempFolder.cpp)
    target_link_libraries(bench_EngineScene PRIVATE kv_peer_lib GTest::gtest)
  endif()
  # The pre-game scene's benchmark downloads the same way and draws the auth
  # peer's characters beside the plain GL floor.
  if(TARGET bench_PregameScene)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_PregameScene PRIVATE ${s}/EngineScene.cpp ${kv_scene_wait} ${s}/GlSceneFloor.cpp ${s}/Dx9Recorder.cpp
      ${s}/Spawn.cpp ${s}/TempFolder.cpp)
    target_link_libraries(bench_PregameScene PRIVATE kv_peer_lib kv_content_lib GTest::gtest)
  endif()
  # The world scene's benchmark downloads the set's map the same way and draws it beside the plain GL floor.
  if(TARGET bench_WorldScene)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_WorldScene PRIVATE ${s}/WorldScene.cpp ${s}/EngineScene.cpp ${kv_scene_wait} ${s}/GlSceneFloor.cpp
      ${s}/Dx9Recorder.cpp ${s}/Spawn.cpp ${s}/TempFolder.cpp)
    target_link_libraries(bench_WorldScene PRIVATE kv_peer_lib kv_content_lib GTest::gtest)
  endif()
  # The interface start-up's benchmark starts it on the tests' hand-driven
  # executive with the content set's start files, beside a plain EGL floor.
  if(TARGET bench_UiStartup)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_UiStartup PRIVATE ${s}/EvtHostFake.cpp ${s}/ArchiveFiles.cpp ${s}/LogCapture.cpp
      ${s}/TempFolder.cpp)
    target_link_libraries(bench_UiStartup PRIVATE kv_content_lib GTest::gtest)
  endif()
  # The game view's benchmark draws the agent scene's map and characters through the tests' control rig.
  if(TARGET bench_GmView)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_GmView PRIVATE ${s}/AgentScene.cpp ${s}/WorldScene.cpp ${s}/EngineScene.cpp ${kv_scene_wait} ${s}/GlSceneFloor.cpp
      ${s}/Dx9Recorder.cpp ${s}/Spawn.cpp ${s}/TempFolder.cpp ${s}/EvtHostFake.cpp)
    target_link_libraries(bench_GmView PRIVATE kv_peer_lib kv_content_lib GTest::gtest)
  endif()
  # The agent view's benchmark walks characters on the agent scene's map (its archive and world).
  if(TARGET bench_AgentView)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_AgentView PRIVATE ${s}/AgentScene.cpp ${s}/WorldScene.cpp ${s}/EngineScene.cpp ${kv_scene_wait}
      ${s}/GlSceneFloor.cpp ${s}/Dx9Recorder.cpp ${s}/Spawn.cpp ${s}/TempFolder.cpp)
    target_link_libraries(bench_AgentView PRIVATE kv_peer_lib kv_content_lib GTest::gtest)
  endif()
  # The frame benchmark draws through the tests' frame rig beside the plain GL floor.
  if(TARGET bench_Frame)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_Frame PRIVATE ${s}/EvtHostFake.cpp ${s}/GlSceneFloor.cpp ${s}/TempFolder.cpp ${kv_scene_wait})
    target_link_libraries(bench_Frame PRIVATE kv_content_lib GTest::gtest)
  endif()
  # The clusters' benchmark draws on the tests' GL device beside the plain GL floor.
  if(TARGET bench_ZonesCluster)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_ZonesCluster PRIVATE ${s}/GlSceneFloor.cpp ${s}/TempFolder.cpp)
    target_link_libraries(bench_ZonesCluster PRIVATE kv_content_lib GTest::gtest)
  endif()
  # The list control's, the frame list's and the skill list's benchmarks run on the tests' control rig.
  foreach(b bench_CtlList bench_CtlFrameList bench_GmCtlSkList)
    if(TARGET ${b})
      find_package(GTest REQUIRED)
      set(s ${CMAKE_SOURCE_DIR}/tests/support)
      target_sources(${b} PRIVATE ${s}/EvtHostFake.cpp ${s}/TempFolder.cpp)
      target_link_libraries(${b} PRIVATE kv_content_lib GTest::gtest)
    endif()
  endforeach()
  # The skill list's images look their art up in an archive.
  if(TARGET bench_GmCtlSkList)
    target_sources(bench_GmCtlSkList PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/ArchiveFiles.cpp
      ${CMAKE_SOURCE_DIR}/tests/support/LogCapture.cpp)
  endif()
  # The props' benchmarks write their props chunks with the content writer
  # (the pass's also the set's map and the figure's model file).
  foreach(b bench_PropsView bench_PropsPass)
    if(TARGET ${b})
      target_link_libraries(${b} PRIVATE kv_content_lib)
    endif()
  endforeach()
  # The chat log's dump decodes with the content writer's string files.
  if(TARGET bench_ChatLog)
    target_link_libraries(bench_ChatLog PRIVATE kv_content_lib)
  endif()
  # The player composite's benchmark builds its files with the content writers in a temporary archive.
  if(TARGET bench_CompositePlayer)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_CompositePlayer PRIVATE ${s}/ArchiveFiles.cpp ${s}/LogCapture.cpp ${s}/TempFolder.cpp)
    target_link_libraries(bench_CompositePlayer PRIVATE kv_content_lib GTest::gtest)
  endif()
  # The roads' benchmarks drive the built program on a private X server with
  # the tests' road fixture; the game road draws its floor in its own process.
  if(TARGET bench_GameRoad)
    target_link_libraries(bench_GameRoad PRIVATE kv_test_support kv_peer_lib)
    add_dependencies(bench_GameRoad kv kv_peer kv_content)
  endif()
  if(TARGET bench_PregameRoad)
    target_link_libraries(bench_PregameRoad PRIVATE kv_test_support kv_peer_lib)
    add_dependencies(bench_PregameRoad kv kv_peer kv_content bench_EngineScene)
  endif()
  if(TARGET bench_UiStartRoad)
    target_link_libraries(bench_UiStartRoad PRIVATE kv_test_support kv_peer_lib)
    add_dependencies(bench_UiStartRoad kv kv_peer kv_content)
  endif()
  # The screenshot benchmark captures from the tests' frame rig.
  if(TARGET bench_UiScreen)
    find_package(GTest REQUIRED)
    set(s ${CMAKE_SOURCE_DIR}/tests/support)
    target_sources(bench_UiScreen PRIVATE ${s}/EvtHostFake.cpp ${s}/TempFolder.cpp ${s}/ArchiveFiles.cpp
      ${s}/StepUntil.cpp ${s}/LogCapture.cpp ${s}/MachineSlowdown.cpp)
    target_link_libraries(bench_UiScreen PRIVATE kv_content_lib GTest::gtest)
  endif()
endfunction()

# The sanitizer runtime's options (src/Base/Os/Linux/LxSanitizer.cpp) go into
# every executable of a sanitizer build, made in any of the given folders:
# an archive member that nothing references would never be linked.
function(kv_add_sanitizer_options)
  add_library(kv_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/src/Base/Os/Linux/LxSanitizer.cpp)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${t} PRIVATE kv_sanitizer_options)
      endif()
    endforeach()
  endforeach()
endfunction()
