# Helpers for engine packages, tests and the class index.

# hx_package(<name> CLASSES <class>... SOURCES <file>... [LINKS <lib>...]
#            [INDEX <property>])
# An engine package: a shared library lib<name>.so in the staged lib folder
# whose classes the kernel loads on first use.  The classes go into the
# class index (property HX_CLASS_INDEX unless INDEX names another).
function(hx_package name)
  cmake_parse_arguments(P "" "INDEX;OUTPUT_DIR" "CLASSES;SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  target_link_libraries(${name} PUBLIC nengine ${P_LINKS})
  if(P_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  endif()
  if(NOT P_INDEX)
    set(P_INDEX HX_CLASS_INDEX)
  endif()
  foreach(c ${P_CLASSES})
    set_property(GLOBAL APPEND PROPERTY ${P_INDEX} "${c} ${name}")
  endforeach()
endfunction()

# hx_write_class_index(<file> <property>)
function(hx_write_class_index file prop)
  get_property(entries GLOBAL PROPERTY ${prop})
  list(SORT entries)
  string(REPLACE ";" "\n" content "${entries}")
  file(GENERATE OUTPUT ${file} CONTENT "${content}\n")
endfunction()

# hx_test(<name> SOURCES <file>... [LINKS <lib>...] [LABELS <label>...]
#         [ENVIRONMENT <VAR=value>...] [TIMEOUT <s>])
# A GoogleTest program run by CTest with the headless engine environment.
function(hx_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LINKS;LABELS;ENVIRONMENT;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LINKS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HX_PACKAGE_DIR=${HX_STAGE_LIB};HX_HOME=${HX_STAGE_HOME};HX_STAGE_BIN=${HX_STAGE_BIN};HX_SOURCE_DIR=${CMAKE_SOURCE_DIR};SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;HX_GFX=null;HX_DIALOG=headless;${T_ENVIRONMENT}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()
