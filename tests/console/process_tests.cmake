# Tests of process control, auto-run, the embedded tools and the archiver.

# Runs a process routine as the user nobody, to see processes that may not be ended.
add_executable(process_name_child process_name_child.cpp)
target_link_libraries(process_name_child PRIVATE server_core)

add_qt_test(tst_process_utils SOURCES tst_process_utils.cpp LIBS server_core SCONN)
add_dependencies(tst_process_utils process_name_child)
target_compile_definitions(tst_process_utils PRIVATE
    PROCESS_NAME_CHILD="$<TARGET_FILE:process_name_child>")

add_qt_test(tst_autorun SOURCES tst_autorun.cpp LIBS server_core)

add_qt_test(tst_embedded_tools SOURCES tst_embedded_tools.cpp LIBS server_core)
target_compile_definitions(tst_embedded_tools PRIVATE RAR_PROGRAM="$<TARGET_FILE:rar>"
    SCONN_PROGRAM="$<TARGET_FILE:sconn>")

# The built program under each of its names, and the update hand-over.
add_qt_test(tst_startup_roles SOURCES tst_startup_roles.cpp
    LIBS platform_os engine engine_setup Qt6::Network SCONN)
target_compile_definitions(tst_startup_roles PRIVATE VEVUVEVOD_EXE="$<TARGET_FILE:vevuvevod>")
add_dependencies(tst_startup_roles vevuvevod)
