# The Emblazer program. Everything but main() is in emblazer_app so that tests and benchmarks
# can start the program inside their own process.
add_library(emblazer_app STATIC
  globals.cpp
  startup.cpp
  main_window.cpp
  about.cpp
  report_pane.cpp
  file_list.cpp
  clipboard_logo.cpp
  paste_dialog.cpp
  batch_progress.cpp
  view_dialog.cpp
  undo_command.cpp
  resources/resources.cpp
  resources/strings.cpp
  resources/icon.cpp
)
target_link_libraries(emblazer_app PUBLIC emblazer_source_root emblazer_platform
                      emblazer_settings emblazer_engine)

add_executable(emblazer main.cpp)
target_link_libraries(emblazer PRIVATE emblazer_app)
target_compile_definitions(emblazer PRIVATE EMBLAZER_VERSION="${PROJECT_VERSION}"
                                            EMBLAZER_APP_ID="${EMBLAZER_APP_ID}")

install(TARGETS emblazer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry, AppStream data, icons and manual pages: packaging/.
