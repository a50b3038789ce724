# Helpers shared by every layer's CMakeLists.

set(SONAVEL_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
set(SONAVEL_FIXTURES ${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures)

# sonavel_library(NAME SOURCES ... DEPS ...): one static library per layer.
# Headers are included as "layer/header.h" from src/.
function(sonavel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${SONAVEL_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# sonavel_test(NAME SOURCES ... DEPS ...): one GoogleTest executable,
# its tests registered with CTest. Tests find fixtures through
# SONAVEL_FIXTURES and the shared corpus through SONAVEL_CORPUS.
function(sonavel_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${SONAVEL_SOURCE_DIR}/cmake/test_env.cpp)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SONAVEL_FIXTURES="${SONAVEL_FIXTURES}"
    SONAVEL_CORPUS="${SONAVEL_SOURCE_DIR}/../shared/corpus"
    SONAVEL_CLI="$<TARGET_FILE:sonavel>"
    SONAVEL_TEST_HOME="${CMAKE_CURRENT_BINARY_DIR}/home-${name}"
    SONAVEL_TEST_CONFIG="${CMAKE_CURRENT_BINARY_DIR}/config-${name}.ini")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# sonavel_bench(NAME SOURCES ... DEPS ...): one Google Benchmark executable.
function(sonavel_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Every library target of the layers that exist, bottom up.
function(sonavel_all_libraries out)
  set(libs)
  foreach(lib sonavel_text sonavel_platform sonavel_settings sonavel_lexicon sonavel_host sonavel_docx sonavel_ui
              sonavel_annotation sonavel_speech sonavel_online sonavel_settings_dialog sonavel_service
              sonavel_dictman sonavel_windows
              sonavel_addin)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# sonavel_layer_library(NAME DEPS ...): a layer's library from every .cpp of
# its folder, so adding a source file needs no edit of the layer's list.
function(sonavel_layer_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  sonavel_library(${name} SOURCES ${sources} DEPS ${A_DEPS})
endfunction()

# sonavel_glob_tests(DEPS ...): every NAME_test.cpp of the calling folder
# becomes the test program test_<folder>_NAME, linked with DEPS (only what the
# folder's layer needs, so one layer's tests build while another is in work).
function(sonavel_glob_tests)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    sonavel_test(test_${folder}_${stem} SOURCES ${src} DEPS ${A_DEPS})
  endforeach()
endfunction()
