# Shared build helpers. Each subsystem adds its own CMakeLists.txt in its
# folder; the parents pick up every child folder that has one.

# Adds every direct child folder of DIR that holds a CMakeLists.txt.
function(brevant_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Environment every test runs in: offscreen Qt, WebEngine without its sandbox
# (tests run as root in CI), and a private home so that Qt, Mesa and WebEngine
# never write caches into the real one.
set(BREVANT_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(BREVANT_TEST_ENV
  "HOME=${BREVANT_TEST_HOME}"
  "XDG_CONFIG_HOME=${BREVANT_TEST_HOME}/.config"
  "XDG_CACHE_HOME=${BREVANT_TEST_HOME}/.cache"
  "XDG_DATA_HOME=${BREVANT_TEST_HOME}/.local/share"
  "XDG_RUNTIME_DIR=${BREVANT_TEST_HOME}/runtime"
  "QT_QPA_PLATFORM=offscreen"
  "QTWEBENGINE_DISABLE_SANDBOX=1"
  "QT_LOGGING_RULES=qt.webenginecontext=false"
  "BREVANT_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
  "BREVANT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
file(MAKE_DIRECTORY ${BREVANT_TEST_HOME}/runtime)
file(CHMOD ${BREVANT_TEST_HOME}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# brevant_add_gtest(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s] [SERIAL] [X11])
# One GoogleTest executable; every test case becomes its own ctest test.
# SERIAL: its tests run alone, with no other test beside them (tests that
# start many browser engines and child programs).
# X11: the program runs on a virtual X display of its own instead of offscreen.
function(brevant_add_gtest name)
  cmake_parse_arguments(ARG "SERIAL;X11" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # gtest_discover_tests cannot pass a list-valued ENVIRONMENT property (its
  # argument parsing splits it and only the first variable would be set), so
  # every discovered test, and the discovery itself, runs under `env` instead.
  set(emulator "env;${BREVANT_TEST_ENV}")
  if(ARG_X11)
    # The later assignment wins over the offscreen platform of the shared list.
    set(emulator "${CMAKE_SOURCE_DIR}/cmake/xvfb-test.sh;env;${BREVANT_TEST_ENV};QT_QPA_PLATFORM=xcb")
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${serial} LABELS "${ARG_LABELS}")
endfunction()

# brevant_add_form_test(NAME SOURCES a.cpp [LIBS x] [INCLUDES dir] [DEPENDS target] [TIMEOUT s])
# A test of the main form, built from the plug-in's own objects (the plug-in
# exports nothing else) with the libraries the plug-in links, the UI test main
# and the helpers of tests/ui. A library linked into the plug-in for the
# form's sake must be added to BREVANT_FORM_TEST_LIBS too.
set(BREVANT_FORM_TEST_LIBS
  brevant_plugin brevant_window brevant_ui_core brevant_ui_widgets brevant_account_dialogs brevant_browser
  brevant_browser_fake brevant_config brevant_search_core brevant_service_core brevant_exchange brevant_lists
  brevant_report_pages brevant_reports_core Qt6::Test)
function(brevant_add_form_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;INCLUDES;DEPENDS" ${ARGN})
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  brevant_add_gtest(${name}
    SOURCES ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/ui/UiTestMain.cpp $<TARGET_OBJECTS:NPBrevant>
    LIBS ${BREVANT_FORM_TEST_LIBS} ${ARG_LIBS}
    ${timeout})
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/src/NPBrevant_autogen/include
    ${CMAKE_SOURCE_DIR}/tests/ui ${ARG_INCLUDES})
  add_dependencies(${name} NPBrevant ${ARG_DEPENDS})
endfunction()

# brevant_add_fuzzer(NAME SOURCES a.cpp LIBS x y)
# With BREVANT_FUZZ (clang) this is a libFuzzer binary with ASan and UBSan.
# In the normal build the same target is linked with a replay driver and every
# file of fuzz/corpus/NAME is run through it as a regression test.
function(brevant_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(BREVANT_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      add_test(NAME ${name}.replay COMMAND ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(${name}.replay PROPERTIES ENVIRONMENT "${BREVANT_TEST_ENV}" TIMEOUT 300)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(fuzz ${name})
endfunction()

# brevant_add_benchmark(NAME SOURCES a.cpp LIBS x y): Google Benchmark binary,
# built with everything else and run by `make bench`, never by ctest.
function(brevant_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
