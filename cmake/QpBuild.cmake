# Build helpers shared by every folder: warnings, sanitizers, libraries, tests,
# fuzz targets and benchmarks. Folders call these instead of the raw commands so
# that flags and labels stay the same everywhere.

if(QP_SANITIZE)
    add_compile_options(-fsanitize=${QP_SANITIZE} -fno-omit-frame-pointer)
    # The sanitizers' reports need functions, files and lines, not variables:
    # line tables alone compile the tests a sixth faster.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options(-gline-tables-only)
    else()
        add_compile_options(-g1)
    endif()
    add_link_options(-fsanitize=${QP_SANITIZE})
    if(QP_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
if(QP_LIBFUZZER)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QP_LIBFUZZER needs clang (CC=clang CXX=clang++)")
    endif()
    # Unoptimised code spends a campaign on the coverage and sanitizer calls of
    # every loop step; -O1 keeps the stacks readable and the asserts in.
    add_compile_options(-fsanitize=fuzzer-no-link $<$<CONFIG:Debug>:-O1>)
endif()

include(QpTestSchedule)

# qp_test_schedule(test [COST s])
# The test's place in the schedule (cmake/QpTestSchedule.cmake): its cost,
# from the table or else as given, and the share of a core it holds while it
# runs (two halves of the resource "cores", when ctest is given a file of
# them), unless the table says it takes half a core or waits.
function(qp_test_schedule test)
    cmake_parse_arguments(ARG "" "COST" "" ${ARGN})
    set(cost ${ARG_COST})
    set(halves 2)
    list(FIND QP_TEST_SCHEDULE ${test} at)
    if(at GREATER -1)
        math(EXPR at_cost "${at} + 1")
        math(EXPR at_use "${at} + 2")
        list(GET QP_TEST_SCHEDULE ${at_cost} cost)
        list(GET QP_TEST_SCHEDULE ${at_use} use)
        if(use STREQUAL "half")
            set(halves 1)
        elseif(use STREQUAL "waits")
            set(halves 0)
        elseif(NOT use STREQUAL "computes")
            message(FATAL_ERROR "cmake/QpTestSchedule.cmake: ${test} ${use}: computes, half or waits")
        endif()
    endif()
    if(cost)
        set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
    if(halves GREATER 0)
        set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cores:${halves}")
    endif()
endfunction()

# qp_sanitizer_environment(test)
# The sanitizer options that every test needs, however CTest was started.
# intercept_tls_get_addr=0: this compiler's leak checker takes the size of a
# thread's dynamic TLS block that this C library allocated from a header it
# guesses at, and now and then reads a range near address 0 and faults after
# every test passed ("Tracer caught signal 11"). Without the interception it
# reads those blocks as the loader's allocations, which it also scans. Put in
# front, so that options of the caller's own still win.
function(qp_sanitizer_environment test)
    if(QP_SANITIZE MATCHES "address")
        set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_prepend:intercept_tls_get_addr=0:")
    endif()
endfunction()

# Warnings are errors in our own code (unless QP_WERROR is off).
function(qp_warnings target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QP_WERROR}>:-Werror>)
    # In a batch every source but the first counts as a header, where a type
    # of a source's own unnamed namespace in a member would be worth a warning.
    if(QP_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # g++ 12 at -O2 sees overlapping copies inside std::string's own inlined
    # concatenation, where there are none.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()

# qp_library(NAME name [SHARED] SOURCES ... [DEPS ...] [PUBLIC_INCLUDE dir])
# A folder's library. With no sources yet it is an interface library, so that
# the folders that will hold code later already take part in the build.
function(qp_library)
    cmake_parse_arguments(ARG "SHARED" "NAME" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        add_library(${ARG_NAME} INTERFACE)
        target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
        if(ARG_DEPS)
            target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
        endif()
        return()
    endif()
    if(ARG_SHARED)
        add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
    else()
        add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    endif()
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
        target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
    endif()
    qp_warnings(${ARG_NAME})
endfunction()

# qp_firmware_library(NAME qp_x SOURCES ... DEPS ...)
# A static library of one control subsystem; the control's shared library
# takes every one of them whole.
function(qp_firmware_library)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
    qp_library(NAME ${ARG_NAME} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY QP_FIRMWARE_LIBRARIES ${ARG_NAME})
endfunction()

# Notes that a test program runs tests of a label, for qp_label_targets.
function(qp_label_program label program)
    set_property(GLOBAL APPEND PROPERTY QP_TEST_LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY QP_LABEL_PROGRAMS_${label} ${program})
endfunction()

# One target per test label, tests_<label>, that builds just the programs
# whose tests carry it, so that a run of a few labels (the thread sanitizer's
# in ./test --tsan) need not build everything. Called once every folder is in.
function(qp_label_targets)
    get_property(labels GLOBAL PROPERTY QP_TEST_LABELS)
    list(REMOVE_DUPLICATES labels)
    foreach(label IN LISTS labels)
        get_property(programs GLOBAL PROPERTY QP_LABEL_PROGRAMS_${label})
        add_custom_target(tests_${label})
        add_dependencies(tests_${label} ${programs})
    endforeach()
endfunction()

# qp_test(NAME name LABEL label SOURCES ... [DEPS ...] [ENV ...] [TIMEOUT s] [COST s] [QT_MAIN | OWN_MAIN])
# A GoogleTest program, run by CTest as one test carrying the label of the
# folder it tests (ctest -L runtime): every case of the program in one process,
# so that a case costs no process start of its own. TIMEOUT bounds the whole
# program (900 s unless given). COST: about the seconds the program takes;
# CTest starts the dearest tests first (the long ones are in
# cmake/QpTestSchedule.cmake, with what they use). QT_MAIN: the program runs its tests
# with one QApplication. OWN_MAIN: the sources bring main(), which gives the
# program its own folders (testsupport::TestProgramFolders).
# One case: GTEST_FILTER=Suite.Case ctest -R name, or the program with
# --gtest_filter.
function(qp_test)
    if(NOT QP_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "OWN_MAIN;QT_MAIN" "NAME;LABEL;TIMEOUT;COST" "SOURCES;DEPS;ENV" ${ARGN})
    if(NOT ARG_LABEL)
        message(FATAL_ERROR "qp_test(${ARG_NAME}): LABEL is required")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 900)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    qp_label_program(${ARG_LABEL} ${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    # Every test program runs in folders of its own (testsupport/own_folders.h):
    # the shared mains set them up; a program with its own main does so itself.
    if(ARG_QT_MAIN)
        target_link_libraries(${ARG_NAME} PRIVATE testsupport_qt_main)
    elseif(NOT ARG_OWN_MAIN)
        target_link_libraries(${ARG_NAME} PRIVATE testsupport_main)
    endif()
    qp_warnings(${ARG_NAME})
    set(test ${ARG_LABEL}.${ARG_NAME})
    # Only the cases that fail are printed, with the summary.
    add_test(NAME ${test} COMMAND ${ARG_NAME} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
    qp_test_schedule(${test} COST ${ARG_COST})
    qp_sanitizer_environment(${test})
    if(ARG_ENV)
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
endfunction()

# qp_long_run(PROGRAM name LABEL label [ENV ...] [TIMEOUT s])
# A test program of qp_test run once more at length (a stateful test with many
# more sequences, asked for through ENV) as the CTest test <label>.<name>,
# labelled <label> and long. Name the label <area>-long: ./test leaves the
# label long out unless an argument names it (./test -L link-long).
function(qp_long_run)
    if(NOT QP_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "PROGRAM;LABEL;TIMEOUT" "ENV" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 3600)
    endif()
    set(test ${ARG_LABEL}.${ARG_PROGRAM})
    add_test(NAME ${test} COMMAND ${ARG_PROGRAM} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABEL};long" TIMEOUT ${ARG_TIMEOUT})
    qp_test_schedule(${test})
    qp_sanitizer_environment(${test})
    if(ARG_ENV)
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
endfunction()

# qp_fuzz(NAME name LABEL label SOURCES ... [DEPS ...] CORPUS dir)
# A fuzz target (LLVMFuzzerTestOneInput). Normally linked with the replay driver
# and run over its checked-in corpus as a CTest test labelled fuzz and LABEL;
# with QP_LIBFUZZER it is a real libFuzzer binary.
function(qp_fuzz)
    cmake_parse_arguments(ARG "" "NAME;LABEL;CORPUS" "SOURCES;DEPS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
    qp_warnings(${ARG_NAME})
    if(QP_LIBFUZZER)
        target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${ARG_NAME} PRIVATE qp_fuzz_replay)
        qp_label_program(fuzz ${ARG_NAME})
        qp_label_program(${ARG_LABEL} ${ARG_NAME})
        add_test(NAME fuzz.${ARG_NAME} COMMAND ${ARG_NAME} ${ARG_CORPUS})
        set_tests_properties(fuzz.${ARG_NAME} PROPERTIES LABELS "fuzz;${ARG_LABEL}" TIMEOUT 300)
        qp_test_schedule(fuzz.${ARG_NAME})
        qp_sanitizer_environment(fuzz.${ARG_NAME})
    endif()
endfunction()

# qp_bench(NAME name SOURCES ... [DEPS ...])
# A Google Benchmark program with the ratio-reporting main of bench/.
function(qp_bench)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} qp_bench_main)
    qp_warnings(${ARG_NAME})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt,
# in name order, so that areas can add their own fuzz and bench folders.
function(qp_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# qp_platform_layer(NAME sync [SHARED] SOURCES ... [DEPS ...])
# One layer of platform/, as library platform_<name>, also reachable through qp_platform.
# SHARED: a layer whose process-wide state a loaded control and its host program
# must see as one (the window system's message queue).
function(qp_platform_layer)
    cmake_parse_arguments(ARG "SHARED" "NAME" "SOURCES;DEPS" ${ARGN})
    if(ARG_SHARED)
        qp_library(NAME platform_${ARG_NAME} SHARED SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    else()
        qp_library(NAME platform_${ARG_NAME} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    endif()
    set_property(GLOBAL APPEND PROPERTY QP_PLATFORM_LAYERS platform_${ARG_NAME})
endfunction()

# qp_unity_batches()
# With QP_UNITY_BUILD, compiles each target's C++ sources in batches of eight,
# in their order, as CMake's own unity build does, but the batches include
# their sources by paths relative to themselves: a batch holds no path of the
# checkout, so that the compiler cache finds a batch that a clone in another
# folder compiled without running the preprocessor again. Sources that CMake
# would leave alone (SKIP_UNITY_BUILD_INCLUSION, flags of their own, generated)
# compile alone, and so do those that moc reads.
# Called once every folder is in.
function(qp_unity_batches)
    if(NOT QP_UNITY_BUILD)
        return()
    endif()
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${children})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            _qp_unity_batch_target(${target})
        endforeach()
    endwhile()
endfunction()

function(_qp_unity_batch_target target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
        return()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(batch_dir ${binary_dir}/${target}.unity)
    set(kept)
    set(batch)
    set(count 0)
    set(index 0)
    foreach(source IN LISTS sources)
        set(alone ON)
        if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source MATCHES "\\$<")
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
            set(alone OFF)
            foreach(property IN ITEMS SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY COMPILE_OPTIONS
                    COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
                if(value)
                    set(alone ON)
                endif()
            endforeach()
            # A source that moc reads stays in the target, where moc finds it.
            if(automoc AND NOT alone)
                file(STRINGS ${path} moc_lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include.*moc")
                if(moc_lines)
                    set(alone ON)
                endif()
            endif()
        endif()
        if(alone)
            list(APPEND kept ${source})
            continue()
        endif()
        file(RELATIVE_PATH relative ${batch_dir} ${path})
        string(APPEND batch "#include \"${relative}\"\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL 8)
            _qp_unity_write_batch()
        endif()
    endforeach()
    if(count GREATER 0)
        _qp_unity_write_batch()
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
    set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
endfunction()

# Writes the batch of _qp_unity_batch_target (a file rewritten only when its
# text changes, so that a new configure compiles nothing again) and starts the next.
macro(_qp_unity_write_batch)
    set(file ${batch_dir}/batch_${index}.cxx)
    file(CONFIGURE OUTPUT ${file} CONTENT "/* sources of ${target} compiled as one unit */\n${batch}" @ONLY)
    list(APPEND kept ${file})
    math(EXPR index "${index} + 1")
    set(batch)
    set(count 0)
endmacro()

# qp_program_files(target NAME=file ...)
# Defines NAME in the code of a test or benchmark program as the path of a file
# it uses at run time: a built target's file (NAME=target) or a file or folder
# of the tree or the build (NAME=path, a path with a slash in it). The
# compile command holds only the way there from the program's own folder,
# which testsupport::FromProgramFolder follows at run time
# (testsupport/program_files.h): it names no folder of the checkout, so that a
# clone in another folder finds the program's objects in the compiler cache.
function(qp_program_files target)
    target_link_libraries(${target} PRIVATE testsupport_files)
    foreach(item IN LISTS ARGN)
        string(FIND "${item}" "=" at)
        string(SUBSTRING "${item}" 0 ${at} name)
        math(EXPR after "${at} + 1")
        string(SUBSTRING "${item}" ${after} -1 file)
        if(file MATCHES "/")
            get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        else()
            set(file "$<TARGET_FILE:${file}>")
        endif()
        target_compile_definitions(${target} PRIVATE
            "${name}=::testsupport::FromProgramFolder(\"$<PATH:RELATIVE_PATH,${file},$<TARGET_FILE_DIR:${target}>>\")")
    endforeach()
endfunction()
