# qp_program_bench(NAME name SOURCES ... [DEPS ...]): a benchmark program of
# the program's windows (bench/program_window.h) over the built control, the
# map-cutting and line-drawing libraries and the demo map libraries in build/demo-maps (./run or
# ./test make them) unless QP_DEMO_MAPS names another folder.
function(qp_program_bench)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
    qp_bench(NAME ${ARG_NAME} SOURCES ${ARG_SOURCES} DEPS ktv_custommap ${ARG_DEPS})
    add_dependencies(${ARG_NAME} QuillanePlotter Carvel Pendrow)
    qp_program_files(${ARG_NAME}
        QP_DEFAULT_DEMO_MAPS=${PROJECT_SOURCE_DIR}/build/demo-maps
        QUILLANE_LIBRARY=QuillanePlotter CARVEL_LIBRARY=Carvel
        SHIPPED_DEFAULT_INI=${PROJECT_SOURCE_DIR}/program/shell/resources/default.ini
        SHIPPED_MASTER_LIST=${PROJECT_SOURCE_DIR}/program/shell/resources/res/MasterList.txt)
endfunction()
