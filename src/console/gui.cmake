# console_gui: the console's windows, dialogs and tray (Qt Widgets).
add_library(console_gui STATIC
    connection_settings.cpp connection_settings.h
    dialogs.cpp dialogs.h
    fixed_window.cpp fixed_window.h
    link_edit.cpp link_edit.h
    link_label.cpp link_label.h
    startup_sequence.cpp
    untAbout.cpp untAbout.h
    untMain.cpp untMain.h
)
target_link_libraries(console_gui PUBLIC server_core dbadmin Qt6::Widgets)
# The target form keeps the resources alive in a static library without Q_INIT_RESOURCE.
qt_add_resources(console_gui console_resources
    PREFIX "/"
    BASE ${PROJECT_SOURCE_DIR}/src/resources
    FILES
        ${PROJECT_SOURCE_DIR}/src/resources/vevuvevod.png
        ${PROJECT_SOURCE_DIR}/src/resources/release_history.txt
)
