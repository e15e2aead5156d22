# Shared build settings for every library, program and test of the project.

function(vfp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wno-unused-parameter)
  if(VFP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# vfp_library(name SOURCES ... DEPS ... INCLUDE dirs): a static library of one layer.
function(vfp_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS;INCLUDE" ${ARGN})
  set(cpp ${A_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    message(FATAL_ERROR "library ${name} has no sources: is its folder named right?")
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_include_directories(${name} PUBLIC ${A_INCLUDE})
  vfp_warnings(${name})
endfunction()

# vfp_test(name SOURCES ... DEPS ... [GUI]): one GoogleTest program, registered with CTest.
# GUI tests run on Qt's offscreen platform.
function(vfp_test name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} vfp_test_support GTest::gtest GTest::gmock)
  vfp_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  # A program whose tests skipped exits with 77 (tests/support): CTest reports it as skipped.
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  set(env "VFP_SOURCE_DIR=${CMAKE_SOURCE_DIR};VFP_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(A_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()
