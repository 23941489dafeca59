# Whole runs on a real terminal: the built program in tmux panes of fixed
# sizes, driven with send-keys and read back with capture-pane.
find_program(TMUX_PROGRAM tmux)
find_package(Python3 COMPONENTS Interpreter)
if(NOT TMUX_PROGRAM)
  message(STATUS "tmux not found: the terminal tests are not registered")
elseif(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the terminal tests are not registered")
else()
  add_test(NAME terminal_tmux
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_test.py $<TARGET_FILE:tarnova>)
  set_tests_properties(terminal_tmux PROPERTIES TIMEOUT 300 ENVIRONMENT "TARNOVA_TEST_TMUX=${TMUX_PROGRAM}")
endif()
if(TMUX_PROGRAM AND Python3_Interpreter_FOUND)
  add_test(NAME terminal_keys
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/terminal/keys_test.py $<TARGET_FILE:tarnova>)
  set_tests_properties(terminal_keys PROPERTIES TIMEOUT 300 ENVIRONMENT "TARNOVA_TEST_TMUX=${TMUX_PROGRAM}")
endif()
