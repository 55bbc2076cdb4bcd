# The crafted map libraries: shapes of tables, grids and lists that make a
# load, a frame or a search do more work than a file's size asks for. The
# tests count their work, the benchmark times it; the tool writes them into
# the corpora (`make_crafted_map_libraries fuzz/mapdb/corpus`).
#
# The count of the work of reading map libraries (map_work_count.h): a
# program that links it has every stream reader and counted-heap allocator
# called from outside their own library handed to its counters first.
#
# Included by the fuzz targets' folder and, in a build without the tests, by
# the benchmarks' folder.
if(NOT TARGET crafted_map_libraries)
    qp_library(NAME crafted_map_libraries SOURCES ${PROJECT_SOURCE_DIR}/fuzz/mapdb/crafted_libraries.cpp
        DEPS qp_mapdb maplib_writer)
    qp_library(NAME map_replay_searches SOURCES ${PROJECT_SOURCE_DIR}/fuzz/mapdb/replay_searches.cpp
        DEPS qp_mapdb_drawing)
    add_library(map_work_count OBJECT ${PROJECT_SOURCE_DIR}/fuzz/mapdb/map_work_count.cpp)
    target_include_directories(map_work_count PRIVATE ${PROJECT_SOURCE_DIR})
    qp_warnings(map_work_count)
    set(map_work_counted
        _ZN2qp12StreamReadU8ERNS_12BinaryStreamERh _ZN2qp12StreamReadU8ERNS_12BinaryStreamERa
        _ZN2qp13StreamReadU16ERNS_12BinaryStreamERt _ZN2qp13StreamReadU16ERNS_12BinaryStreamERs
        _ZN2qp13StreamReadU32ERNS_12BinaryStreamERj _ZN2qp13StreamReadU32ERNS_12BinaryStreamERi
        _ZN2qp14ReadCompactU32ERNS_12BinaryStreamERj _ZN2qp14ReadCompactI32ERNS_12BinaryStreamERi
        _ZN2qp14ReadCompactU16ERNS_12BinaryStreamERt _ZN2qp14ReadCompactI16ERNS_12BinaryStreamERs
        _ZN2qp18ReadCompactI16PairERNS_12BinaryStreamERsS2_ _ZN2qp15StreamReadBytesERNS_12BinaryStreamEPvi
        _ZN2qp16HeapAllocCountedEj _ZN2qp19HeapTryAllocCountedEj)
    foreach(symbol IN LISTS map_work_counted)
        target_link_options(map_work_count INTERFACE "LINKER:--wrap=${symbol}")
    endforeach()
endif()
