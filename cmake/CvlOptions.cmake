# Compile options shared by every target of the project: warnings, and the
# sanitizers when CVL_SANITIZE (address and undefined behaviour) or CVL_TSAN
# (threads) is on; the two cannot be combined. Libraries and tests link
# cvl_options.
add_library(cvl_options INTERFACE)
target_compile_options(cvl_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough -Wmisleading-indentation
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>)
target_include_directories(cvl_options INTERFACE ${PROJECT_SOURCE_DIR})

# CVL_WERROR turns every warning into an error (the Debug presets and
# scripts/check_release_warnings.sh set it).
if(CVL_WERROR)
  target_compile_options(cvl_options INTERFACE -Werror)
endif()

# GCC before 13 in an optimised build: the optimiser's own false positives
# inside libstdc++, which unoptimised builds never report. CVL_GCC12_OPTIMISED
# is the condition, for cvl_quiet_gcc12_optimiser below too. A Debug build
# whose flags ask for optimisation (CI's sanitizer builds: -O1) counts as
# optimised.
set(_cvl_optimised_configs Release RelWithDebInfo MinSizeRel)
if(CMAKE_CXX_FLAGS_DEBUG MATCHES "(^| )-O[1-3sg]?( |$)" AND NOT CMAKE_CXX_FLAGS_DEBUG MATCHES "(^| )-O0( |$)")
  list(APPEND _cvl_optimised_configs Debug)
endif()
string(JOIN "," _cvl_optimised_configs ${_cvl_optimised_configs})
set(CVL_GCC12_OPTIMISED
    "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:${_cvl_optimised_configs}>>")
# -Wrestrict: "text" + std::string&& (an insert at the front of a string)
# inlines into a memcpy that GCC 12 takes to overlap itself by
# 2^63 bytes; every such concatenation, in the libraries and the tests, shows
# it. Nothing of ours is involved.
target_compile_options(cvl_options INTERFACE $<${CVL_GCC12_OPTIMISED}:-Wno-restrict>)

# cvl_quiet_gcc12_optimiser(warning source...): turns Warning off for the given
# sources of the current folder, in the builds CVL_GCC12_OPTIMISED names only.
# For a false positive of GCC 12's optimiser confined to a few files; the
# caller says which and why.
function(cvl_quiet_gcc12_optimiser warning)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
               "$<${CVL_GCC12_OPTIMISED}:-Wno-${warning}>")
endfunction()

# CVL_LINKER: the linker the compiler driver runs (-fuse-ld=; empty: its
# default). CI's builds take lld: the sanitized test binaries of a few
# hundred megabytes link in about a third of the default linker's time.
set(CVL_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(CVL_LINKER)
  add_link_options(-fuse-ld=${CVL_LINKER})
endif()

if(CVL_SANITIZE)
  target_compile_options(cvl_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(cvl_options INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer: CVL_TSAN is also a compile definition, so that a test which
# does what the tool reports by design (a thread unlocking a mutex it does not
# hold, a thread joining itself) can skip itself in that build.
if(CVL_TSAN)
  if(CVL_SANITIZE)
    message(FATAL_ERROR "CVL_TSAN and CVL_SANITIZE cannot be combined: choose one sanitizer build")
  endif()
  target_compile_options(cvl_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_definitions(cvl_options INTERFACE CVL_TSAN=1)
  target_link_options(cvl_options INTERFACE -fsanitize=thread)
endif()

# cvl_add_library(name [dependency...]): one static library per area, from
# every .cpp in the area's folder, linked to the libraries it builds on. The
# glob keeps parallel work on one area free of edits to a shared list;
# CONFIGURE_DEPENDS picks up new files on the next build. An area whose first
# unit has not arrived yet is an interface library.
function(cvl_add_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _sources)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE cvl_options ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC cvl_options ${ARGN})
endfunction()

# cvl_add_test(name lib...): one GoogleTest binary per area, from every .cpp
# in the area's test folder.
function(cvl_add_test name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARGN} cvl_test_support GTest::gtest GTest::gtest_main)
  cvl_gtest_tests(${name})
endfunction()

# cvl_gtest_tests(target [ENVIRONMENT var=value...]): the ctest tests of a
# GoogleTest binary. By default one a test, discovered after the build. With
# CVL_SHARD_TESTS, CVL_SHARDS_<target> processes (default 2) that each run
# their share of the binary's tests (GoogleTest's sharding); a shard's
# output names each test that failed.
function(cvl_gtest_tests target)
  cmake_parse_arguments(_t "" "" "ENVIRONMENT" ${ARGN})
  if(NOT CVL_SHARD_TESTS)
    if(_t_ENVIRONMENT)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${_t_ENVIRONMENT}")
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
    return()
  endif()
  set(_shards 2)
  if(DEFINED CVL_SHARDS_${target})
    set(_shards ${CVL_SHARDS_${target}})
  endif()
  math(EXPR _last "${_shards} - 1")
  foreach(_i RANGE ${_last})
    add_test(NAME ${target}:${_i} COMMAND ${target})
    set_tests_properties(${target}:${_i} PROPERTIES
      TIMEOUT 1800
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_i};${_t_ENVIRONMENT}")
  endforeach()
endfunction()

# cvl_unity_separate(list): the sources named in List (paths from the
# repository's root, # comments) leave the unity batches of their targets.
# The property belongs to the folder that defines the target: the nearest
# folder of the source that has a CMakeLists.txt.
function(cvl_unity_separate list)
  file(STRINGS ${list} _lines)
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "" OR _line MATCHES "^#")
      continue()
    endif()
    set(_source ${PROJECT_SOURCE_DIR}/${_line})
    get_filename_component(_dir ${_source} DIRECTORY)
    while(NOT EXISTS ${_dir}/CMakeLists.txt AND NOT _dir STREQUAL PROJECT_SOURCE_DIR)
      get_filename_component(_dir ${_dir} DIRECTORY)
    endwhile()
    # Only the folders this configuration builds (not the tests' when
    # CVL_BUILD_TESTS is off).
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_dir})
    if(EXISTS ${_source} AND IS_DIRECTORY ${PROJECT_BINARY_DIR}/${_rel})
      set_source_files_properties(${_source} DIRECTORY ${_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
