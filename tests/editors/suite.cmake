# The command line inside an editor, for real, where one is installed: vim
# in Ex mode running it as a filter over a buffer.
find_program(TARNOVA_VIM NAMES vim vim.tiny vim.basic)
find_package(Python3 COMPONENTS Interpreter)
if(TARNOVA_VIM AND Python3_Interpreter_FOUND)
  add_test(NAME editors_vim_filter COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/vim_filter_test.py
                                           $<TARGET_FILE:tarnova> ${TARNOVA_VIM})
else()
  message(STATUS "vim not found: the editor test is not registered")
endif()
