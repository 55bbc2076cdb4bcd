# What the long test programs use, for the order and the company in which CTest
# runs them (qp_test_schedule in QpBuild.cmake; ./test's ctest).
#
# ./test runs twice as many tests at once as it has jobs, but holds no more
# cores than jobs: a test holds a core while it runs (the resource "cores" of
# the file that ./test gives ctest) unless it is listed here as one that
# takes half a core or waits. A test that waits spends most of its time on
# timers, sockets, peer processes and windows; what it uses is its processor
# time (its children's included, /usr/bin/time) over its time on two cores,
# under the address sanitizer: below three tenths it waits, up to six tenths
# it takes half a core. A test that computes, or whose timing needs the
# processor, keeps its core.
#
# Each row: the test, about the seconds it takes on two cores (CTest starts
# the longest first in a fresh build folder; later runs go by their own
# times), and computes, half or waits.
set(QP_TEST_SCHEDULE
    custommap.ktv_custommap_tests            233 computes
    ktv6_e2e_tcp                             193 half
    ktv6_e2e_serial                          180 half
    storage.storage_card_reader_tests        158 half
    custommap.ktv_custommap_wm_tests         149 half
    storage.storage_card_names_tests         140 computes
    runtime.runtime_hostile_peer_tests       126 computes
    runtime.runtime_handshake_tests          120 waits
    runtime.runtime_route_rows_tests         110 waits
    mapdb.mapdb_drawing_tests                 60 computes
    shell.ktv_lost_unit_tests                 79 waits
    link.ktv_card_unit_tests                  60 half
    search.search_demo_tests                  47 computes
    automation.automation_control_tests       40 waits
    data.ktv_working_copies_state_tests       40 half
    maplib.maplib_demo_frame_tests            30 computes
    carvel.atlas_binder_drawn_tests           30 computes
    maplib.maplib_demo_map_tests              30 computes
    runtime.runtime_multi_host_tests          30 waits
    runtime.runtime_legitimate_change_tests   30 waits
    shell.ktv_shell_tests                     25 computes
    runtime.runtime_link_state_tests          26 computes
    graphics.graphics_text_tests              22 computes
    link.ktv_transfer_unit_tests              20 computes
    mapdb.mapdb_library_tests                 17 computes
    datastore.datastore_task_tests             6 waits
)
