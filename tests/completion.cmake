# The bash completion (packaging/bash-completion/listupd), run by the host's bash with
# bash-completion loaded; skipped where bash-completion is not installed.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME BashCompletion.OffersOptionsFilesAndDirectories
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/completion_test.sh"
                   "${CMAKE_SOURCE_DIR}/packaging/bash-completion/listupd")
  set_tests_properties(BashCompletion.OffersOptionsFilesAndDirectories
                       PROPERTIES SKIP_RETURN_CODE 77)
endif()
