# Window back end for the pixel builtins (src/builtins/window*.cpp).
#
# window.cpp talks to the window through window_backend.h; exactly one file
# implements it:
#   window_glfw.cpp    when the GLFW 3 and OpenGL headers are found; the
#                      libraries themselves are not linked but loaded with
#                      dlopen when a script first opens a window, so a run that
#                      draws nothing does not pay for loading them;
#   window_none.cpp    otherwise: the program still builds, and opening a
#                      window reports that no window library is built in.
# The other stays in the source list but is not compiled. VORK_WINDOW_BACKEND
# names the chosen one (glfw, none) for the code and the tests.

set(WINDOW_SOURCES_DIR ${CMAKE_SOURCE_DIR}/src/builtins)
set(VORK_WINDOW_BACKEND none)

find_path(GLFW_INCLUDE_DIR GLFW/glfw3.h)
find_path(GL_INCLUDE_DIR GL/gl.h)
if(GLFW_INCLUDE_DIR AND GL_INCLUDE_DIR)
  set(VORK_WINDOW_BACKEND glfw)
endif()

# Every back-end file is in vorkcore's source list (the sources are globbed);
# all but the chosen one are kept out of the compilation.
foreach(backend glfw none)
  if(NOT backend STREQUAL VORK_WINDOW_BACKEND)
    set_source_files_properties(${WINDOW_SOURCES_DIR}/window_${backend}.cpp
      TARGET_DIRECTORY vorkcore PROPERTIES HEADER_FILE_ONLY TRUE)
  endif()
endforeach()

if(VORK_WINDOW_BACKEND STREQUAL "glfw")
  target_include_directories(vorkcore PRIVATE ${GLFW_INCLUDE_DIR} ${GL_INCLUDE_DIR})
  target_link_libraries(vorkcore PUBLIC ${CMAKE_DL_LIBS})
else()
  message(WARNING "The GLFW 3 and OpenGL headers were not found: the window builtins "
                  "will report that no window can be opened. Install libglfw3-dev and libgl-dev.")
endif()
target_compile_definitions(vorkcore PUBLIC VORK_WINDOW_BACKEND="${VORK_WINDOW_BACKEND}")
message(STATUS "Window back end: ${VORK_WINDOW_BACKEND}")
