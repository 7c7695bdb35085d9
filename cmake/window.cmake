# Window back end for the pixel builtins (src/builtins/window*.cpp).
#
# window.cpp talks to the window through window_backend.h; exactly one file
# implements it:
#   window_raylib.cpp  when an installed raylib 5.x is found (pkg-config raylib);
#   window_glfw.cpp    otherwise, over GLFW 3 and OpenGL;
#   window_none.cpp    when neither is there: the program still builds, and
#                      opening a window reports that no window library is built in.
# The others stay in the source list but are not compiled. VORK_WINDOW_BACKEND
# names the chosen one (raylib, glfw, none) for the code and the tests.

set(WINDOW_SOURCES_DIR ${CMAKE_SOURCE_DIR}/src/builtins)
set(VORK_WINDOW_BACKEND none)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(RAYLIB QUIET IMPORTED_TARGET raylib>=5.0)
  if(RAYLIB_FOUND AND RAYLIB_VERSION VERSION_LESS 6.0)
    set(VORK_WINDOW_BACKEND raylib)
  endif()
endif()

if(VORK_WINDOW_BACKEND STREQUAL "none")
  find_package(glfw3 3.3 QUIET)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL QUIET)
  if(glfw3_FOUND AND OpenGL_FOUND)
    set(VORK_WINDOW_BACKEND glfw)
  endif()
endif()

# Every back-end file is in vorkcore's source list (the sources are globbed);
# all but the chosen one are kept out of the compilation.
foreach(backend raylib glfw none)
  if(NOT backend STREQUAL VORK_WINDOW_BACKEND)
    set_source_files_properties(${WINDOW_SOURCES_DIR}/window_${backend}.cpp
      TARGET_DIRECTORY vorkcore PROPERTIES HEADER_FILE_ONLY TRUE)
  endif()
endforeach()

if(VORK_WINDOW_BACKEND STREQUAL "raylib")
  target_link_libraries(vorkcore PUBLIC PkgConfig::RAYLIB)
elseif(VORK_WINDOW_BACKEND STREQUAL "glfw")
  target_link_libraries(vorkcore PUBLIC glfw OpenGL::GL)
else()
  message(WARNING "Neither raylib 5 nor GLFW 3 with OpenGL was found: the window builtins "
                  "will report that no window can be opened. Install libglfw3-dev and libgl-dev.")
endif()
target_compile_definitions(vorkcore PUBLIC VORK_WINDOW_BACKEND="${VORK_WINDOW_BACKEND}")
message(STATUS "Window back end: ${VORK_WINDOW_BACKEND}")
