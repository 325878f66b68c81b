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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
