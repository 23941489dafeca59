# Included by tests/CMakeLists.txt: the fuzz targets built with the ordinary
# compiler and a small driver that replays the committed corpus, so every
# seed, and any crashing input added to the corpus, runs with each ctest.
# tests/fuzz/run.sh does the actual fuzzing.
foreach(target line_builder file_name answer_value line_editor)
  add_executable(fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${target} PRIVATE tarnova_test_support)
  add_test(NAME fuzz_replay.${target} COMMAND fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
endforeach()
