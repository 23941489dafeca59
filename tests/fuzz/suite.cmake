# Included by tests/CMakeLists.txt: every fuzz target (one per *_fuzz.cpp)
# built with the ordinary compiler and a small driver that replays its
# committed corpus, so every seed, and any crashing input added to the
# corpus, runs with each ctest. tests/fuzz/run.sh does the actual fuzzing.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" target ${name})
  add_executable(fuzz_replay_${target} ${source} ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${target} PRIVATE tarnova_wrapper tarnova_platform tarnova_test_console)
  add_test(NAME fuzz_replay.${target} COMMAND fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
endforeach()
