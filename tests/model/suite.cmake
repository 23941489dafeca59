# The independent model of a batch run, checked against worked examples and
# then against the built program on generated sources.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME model_selfcheck COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/model/selfcheck.py)
  add_test(NAME model_differential
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/model/differential.py $<TARGET_FILE:tarnova>
                   --cases 600 --seed 1)
  set_tests_properties(model_differential PROPERTIES TIMEOUT 300)
  add_test(NAME model_command_line
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/model/command_line.py $<TARGET_FILE:tarnova>
                   --sources 400 --seed 1)
  set_tests_properties(model_command_line PROPERTIES TIMEOUT 300)
else()
  message(WARNING "python3 not found: the model tests are not registered")
endif()
