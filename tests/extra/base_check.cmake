# The base check names the file that breaks the rule and lets a clean file through.
set(_bc_dir ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/base_check)
set(_bc_run ${CMAKE_CURRENT_SOURCE_DIR}/tools/base_check_run.cmake)
foreach(_case ui_include widget_include clean)
  add_test(NAME base_check_${_case}
    COMMAND ${CMAKE_COMMAND} -DFILE=${_bc_dir}/${_case}.cpp -P ${_bc_run})
endforeach()
set_tests_properties(base_check_ui_include PROPERTIES PASS_REGULAR_EXPRESSION
  "ui_include\\.cpp: the widget-free base includes.*UI header.*\"ui/theme/theme\\.h\"")
set_tests_properties(base_check_widget_include PROPERTIES PASS_REGULAR_EXPRESSION
  "widget_include\\.cpp: the widget-free base includes.*<QLabel> of Qt Widgets")
set_tests_properties(base_check_clean PROPERTIES PASS_REGULAR_EXPRESSION "base check passed")
