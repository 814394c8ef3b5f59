# Seconds each of the longer tests takes in the sanitised build (medians of whole-suite
# runs). CTest starts the costliest first, so on two cores no long test is left for the
# end; after a first run its own timings (Testing/Temporary/CTestCostData.txt) take over.
foreach(_entry
    "test_keys_audit 146"
    "test_claude_pane 100"
    "test_docx_editor 96"
    "test_xlsx_editor 87"
    "test_csv_editor 79"
    "test_startup 62"
    "test_screen_audit 50"
    "test_image_editor 46"
    "test_attach 28"
    "test_docx_doc 27"
    "test_step_kills 27"
    "test_hub_ops 26"
    "test_claude_cli 24"
    "test_main_window 20"
    "test_secretary 20"
    "test_schedule_view 18"
    "test_dashboard 18"
    "test_ai_panel 16"
    "test_world_panels 15"
    "test_records_flow 14"
    "test_export_flow 12"
    "test_onboarding 11"
    "test_skill_panel 11"
    "test_quest_details 11"
  )
  string(REPLACE " " ";" _cost "${_entry}")
  list(GET _cost 0 _test)
  list(GET _cost 1 _seconds)
  if(TEST ${_test})
    set_tests_properties(${_test} PROPERTIES COST ${_seconds})
  endif()
endforeach()
