# The tray module libtavos-tray.so: the icon and its menu with Qt 6. Built only where Qt 6 is found;
# the program loads it at run time, and only where a display is, so the program itself never links Qt.
option(TAVOS_TRAY "Build the tray module (needs Qt 6 Widgets)" ON)
if(TAVOS_TRAY AND NOT TAVOS_FUZZ)
  find_package(Qt6 6.2 QUIET COMPONENTS Widgets)
endif()
if(Qt6Widgets_FOUND)
  add_library(tavos-tray MODULE ${CMAKE_CURRENT_SOURCE_DIR}/app/qt/tray_module.cpp)
  target_include_directories(tavos-tray PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tavos-tray PRIVATE Qt6::Widgets)
  # Only the entry point is seen from outside; the module is found next to the program in a build.
  set_target_properties(tavos-tray PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME tavos-tray
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(tavos-tray PRIVATE -Wl,--no-undefined)
  # The program is useless without its icon on a desktop: building it builds the module too.
  add_dependencies(tavos tavos-tray)
  set(TAVOS_HAVE_TRAY ON)
else()
  message(STATUS "Qt 6 Widgets not found: tavos is built without its tray module (install qt6-base-dev)")
  set(TAVOS_HAVE_TRAY OFF)
endif()
