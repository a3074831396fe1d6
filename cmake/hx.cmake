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

# hx_class_list(<var> <header> <macro>)
# The script class names that a package's class list header names, one
# line "MACRO(class, init function, new function)" per class; a change of
# the header reconfigures.
function(hx_class_list var header macro)
  file(STRINGS ${header} lines REGEX "^${macro}\\(")
  set(out "")
  foreach(line ${lines})
    string(REGEX REPLACE "^${macro}\\(([a-z0-9_]+),.*$" "\\1" cls "${line}")
    list(APPEND out ${cls})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# hx_write_class_index(<file> <property>)
function(hx_write_class_index file prop)
  get_property(entries GLOBAL PROPERTY ${prop})
  list(SORT entries)
  string(REPLACE ";" "\n" content "${entries}")
  file(GENERATE OUTPUT ${file} CONTENT "${content}\n")
endfunction()

# What the sanitizers of a sanitizer build are told, in every test's
# environment (and so in the programs a test starts): the suppression files
# of cmake/, LeakSanitizer on, a failing allocation returns null as malloc's
# does, and undefined behaviour stops the program with its stack.
set(HX_SANITIZER_ENV
  "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp"
  "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# How much slower the tests run in this build (HX_BUILD_SLOWDOWN in every
# test's environment; ntest::slowdown() takes the larger of it and a
# person's HX_TEST_SLOWDOWN): a test's ceilings on the events it waits for
# are multiplied by it.  The sanitizers slow a program down several times,
# and CI's machine may be small and busy.
if(HX_SANITIZE)
  set(HX_BUILD_SLOWDOWN 5)
else()
  set(HX_BUILD_SLOWDOWN 1)
endif()

# Mesa's software driver (see hx_test).
find_file(HX_MESA_DRI swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri NO_DEFAULT_PATH)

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
  # The ceiling over a test's own ceilings, which the slowdown scales.
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${HX_BUILD_SLOWDOWN}")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HX_PACKAGE_DIR=${HX_STAGE_LIB};HX_HOME=${HX_STAGE_HOME};HX_STAGE_BIN=${HX_STAGE_BIN};HX_SOURCE_DIR=${CMAKE_SOURCE_DIR};SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;HX_GFX=null;HX_DIALOG=headless;HX_XVFB_FILE=${HX_XVFB_FILE};HX_BUILD_SLOWDOWN=${HX_BUILD_SLOWDOWN};${HX_SANITIZER_ENV};${T_ENVIRONMENT}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    if("xvfb" IN_LIST T_FIXTURES)
      hx_xvfb_fixture()
      if(HX_SANITIZE MATCHES "address" AND HX_MESA_DRI)
        # Mesa unloads its driver when the display closes, before
        # LeakSanitizer looks: what the driver keeps would show as leaks in
        # an unknown module that no suppression can name.  Loaded first,
        # the driver stays.
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=${HX_MESA_DRI}")
      endif()
      # The pointer and keyboard of the shared X server belong to everyone:
      # window tests take turns.
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb_input)
    endif()
  endif()
endfunction()

# The shared X server for the few tests that need a real window: the CTest
# fixture "xvfb".  Its setup test "xvfb_start" starts one Xvfb
# (scripts/xvfb-fixture) and writes "DISPLAY=:N" and "PID=n" into
# HX_XVFB_FILE; its cleanup test "xvfb_stop" stops that server by its pid.
# A test that needs a window declares the fixture and the real backend:
#   hx_test(my_window_tests SOURCES ... LINKS ngfx FIXTURES xvfb
#           ENVIRONMENT HX_GFX=gl)
# and reads the display from the file that the environment variable
# HX_XVFB_FILE names (every hx_test gets it): C++ tests call
# hx_xvfb_display() from "gfx/test/nxvfb.h"; shell tests do
# ". "$HX_XVFB_FILE"; export DISPLAY".  hx_test adds the fixture's two tests
# the first time a test names it.
set(HX_XVFB_FILE ${CMAKE_BINARY_DIR}/xvfb/display)
function(hx_xvfb_fixture)
  get_property(done GLOBAL PROPERTY HX_XVFB_FIXTURE_DEFINED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY HX_XVFB_FIXTURE_DEFINED TRUE)
  add_test(NAME xvfb_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb-fixture start ${HX_XVFB_FILE})
  add_test(NAME xvfb_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb-fixture stop ${HX_XVFB_FILE})
  set_tests_properties(xvfb_start PROPERTIES FIXTURES_SETUP xvfb TIMEOUT 60)
  set_tests_properties(xvfb_stop PROPERTIES FIXTURES_CLEANUP xvfb TIMEOUT 60)
endfunction()
