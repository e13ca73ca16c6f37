# Offscreen tests of the console's windows and dialogs.
add_qt_test(tst_untMain_controls SOURCES tst_untMain_controls.cpp LIBS console_gui OFFSCREEN)
add_qt_test(tst_untMain_behaviour SOURCES tst_untMain_behaviour.cpp LIBS console_gui OFFSCREEN)
add_qt_test(tst_startup_sequence SOURCES tst_startup_sequence.cpp LIBS console_gui engine_setup Qt6::Network OFFSCREEN SCONN)
# The window writes out the socket server and may start it.
add_dependencies(tst_startup_sequence sconn)
add_qt_test(tst_console_log_threads SOURCES tst_console_log_threads.cpp LIBS console_gui OFFSCREEN)
add_qt_test(tst_connection_settings SOURCES tst_connection_settings.cpp LIBS console_gui OFFSCREEN)
add_qt_test(tst_dialogs SOURCES tst_dialogs.cpp LIBS console_gui OFFSCREEN)
add_qt_test(tst_about SOURCES tst_about.cpp LIBS console_gui OFFSCREEN)

# The built program under a real X server: its window's title and size as the server sees them.
add_qt_test(tst_window_x11 SOURCES tst_window_x11.cpp LIBS Qt6::Core xcb SCONN)
target_compile_definitions(tst_window_x11 PRIVATE VEVUVEVOD_EXE="$<TARGET_FILE:vevuvevod>")
add_dependencies(tst_window_x11 vevuvevod)
