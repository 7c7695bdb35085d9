// window_glfw.cpp - the window back end over GLFW 3 and OpenGL.
//
// The drawing surface is a CPU-side RGBA image the size of the window. Drawing
// a pixel writes into it; ending a frame uploads the image into a texture when
// it changed, draws that texture over the whole window and swaps buffers. So
// the window always shows everything drawn since it opened, whatever the GL
// driver does to its back buffer, and a frame with no pixels leaves the
// picture as it was.
//
// GLFW and OpenGL are not linked into the program: most scripts never open a
// window, and loading those libraries (with X11 and the GL dispatch behind
// them) was a large part of every start, window or not. The
// first openWindow loads libglfw.so.3 with dlopen and looks up the GLFW
// functions by name; the OpenGL functions are looked up through GLFW once a
// context is current, as GLFW prescribes. The headers are still used, for the
// constants and for the exact type of every function pointer.
//
// Key presses arrive through GLFW's key callback, which runs only inside
// glfwPollEvents; that is called once per frame, from endFrame.
//
// Every call comes from the interpreter's one thread: the process's first
// thread, except in the sanitizer builds, which run the interpreter on a
// thread with a large stack. GLFW on X11 works from any one thread as long
// as all calls come from that same thread; a port to macOS would have to
// keep the window on the first thread.
#include <GLFW/glfw3.h>
#include <dlfcn.h>

#include <cstddef>
#include <deque>
#include <new>
#include <vector>

#include "builtins/window_backend.h"

namespace vork::window {
namespace {

// The shared object loaded on the first openWindow, by its versioned name (the
// unversioned one exists only where the development package is installed).
constexpr const char* kGlfwLibrary = "libglfw.so.3";

// Every GLFW and OpenGL function this file calls, each listed once: the list
// declares the pointers and drives their look-up.
#define VORK_GLFW_FUNCTIONS(X) \
  X(glfwInit)                  \
  X(glfwTerminate)             \
  X(glfwSetErrorCallback)      \
  X(glfwWindowHint)            \
  X(glfwCreateWindow)          \
  X(glfwDestroyWindow)         \
  X(glfwMakeContextCurrent)    \
  X(glfwSwapInterval)          \
  X(glfwSetKeyCallback)        \
  X(glfwGetFramebufferSize)    \
  X(glfwSwapBuffers)           \
  X(glfwPollEvents)            \
  X(glfwGetProcAddress)
#define VORK_GL_FUNCTIONS(X) \
  X(glGenTextures)           \
  X(glDeleteTextures)        \
  X(glBindTexture)           \
  X(glTexParameteri)         \
  X(glPixelStorei)           \
  X(glTexImage2D)            \
  X(glTexSubImage2D)         \
  X(glEnable)                \
  X(glDisable)               \
  X(glGetIntegerv)           \
  X(glViewport)              \
  X(glBegin)                 \
  X(glEnd)                   \
  X(glTexCoord2f)            \
  X(glVertex2f)

// The loaded functions, named as in the headers. The GLFW ones stay valid
// for the rest of the process once found (the library is never unloaded);
// the OpenGL ones are looked up again for every window, since an address is
// only promised for the context that was current when it was asked for.
struct Api {
#define VORK_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
  VORK_GLFW_FUNCTIONS(VORK_DECLARE_POINTER)
  VORK_GL_FUNCTIONS(VORK_DECLARE_POINTER)
#undef VORK_DECLARE_POINTER
};

Api api;
bool glfwLoaded = false;  // every GLFW pointer of `api` is set

// Loads GLFW and finds its functions, once; on failure `reason` says what is
// missing and nothing is kept.
bool loadGlfw(std::string& reason) {
  if (glfwLoaded) return true;
  void* library = dlopen(kGlfwLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* detail = dlerror();
    reason = std::string("the GLFW library could not be loaded (") +
             (detail ? detail : kGlfwLibrary) + "); install libglfw3";
    return false;
  }
  std::string missing;
#define VORK_FIND_GLFW(name)                                              \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name)); \
  if (!api.name && missing.empty()) missing = #name;
  VORK_GLFW_FUNCTIONS(VORK_FIND_GLFW)
#undef VORK_FIND_GLFW
  if (!missing.empty()) {
    reason = std::string(kGlfwLibrary) + " has no function " + missing;
    api = Api{};
    dlclose(library);
    return false;
  }
  glfwLoaded = true;
  return true;
}

// Finds the OpenGL functions for the context just made current; on failure
// `reason` names the first one the driver lacks.
bool findGlFunctions(std::string& reason) {
  std::string missing;
#define VORK_FIND_GL(name)                                                        \
  api.name = reinterpret_cast<decltype(api.name)>(api.glfwGetProcAddress(#name)); \
  if (!api.name && missing.empty()) missing = #name;
  VORK_GL_FUNCTIONS(VORK_FIND_GL)
#undef VORK_FIND_GL
  if (missing.empty()) return true;
  reason = "the OpenGL driver has no function " + missing;
  return false;
}

// Presses kept beyond this many unread ones are dropped, so a script that
// never reads keys does not grow the queue without bound.
constexpr std::size_t kMaxWaitingKeys = 256;

struct WindowState {
  GLFWwindow* handle = nullptr;  // null while no window is open
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> surface;  // width * height RGBA pixels, top row first
  bool surfaceChanged = false;        // surface differs from the texture
  GLuint texture = 0;
  std::deque<std::int32_t> keys;  // presses collected by endFrame, oldest first
};

WindowState state;

// The description of the latest GLFW error, for openWindow's reason.
std::string lastGlfwError;

void rememberGlfwError(int /*code*/, const char* description) {
  lastGlfwError = description ? description : "unknown GLFW error";
}

void collectKey(GLFWwindow* /*window*/, int key, int /*scancode*/, int action, int /*mods*/) {
  if (action != GLFW_PRESS || key == GLFW_KEY_UNKNOWN) return;
  if (state.keys.size() < kMaxWaitingKeys) state.keys.push_back(key);
}

std::string glfwFailure(const char* what) {
  return lastGlfwError.empty() ? std::string(what) : lastGlfwError;
}

// Releases whatever a (possibly half-finished) openWindow acquired.
void releaseAll() {
  if (state.handle) {
    if (state.texture) api.glDeleteTextures(1, &state.texture);
    api.glfwDestroyWindow(state.handle);
  }
  api.glfwTerminate();
  state = WindowState{};
}

// Makes the texture that mirrors the surface; the surface must be allocated.
void createTexture() {
  api.glGenTextures(1, &state.texture);
  api.glBindTexture(GL_TEXTURE_2D, state.texture);
  // Nearest sampling and a quad covering exactly the viewport map each texel
  // onto one window pixel.
  api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  api.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, state.width, state.height, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, state.surface.data());
  api.glEnable(GL_TEXTURE_2D);
  api.glDisable(GL_BLEND);
  api.glDisable(GL_DEPTH_TEST);
}

// Draws the surface texture over the whole framebuffer, top row at the top.
void drawSurface() {
  int fbWidth = 0, fbHeight = 0;
  api.glfwGetFramebufferSize(state.handle, &fbWidth, &fbHeight);
  api.glViewport(0, 0, fbWidth, fbHeight);
  api.glBindTexture(GL_TEXTURE_2D, state.texture);
  if (state.surfaceChanged) {
    api.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, state.width, state.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, state.surface.data());
    state.surfaceChanged = false;
  }
  api.glBegin(GL_QUADS);
  api.glTexCoord2f(0.0f, 0.0f);
  api.glVertex2f(-1.0f, 1.0f);
  api.glTexCoord2f(1.0f, 0.0f);
  api.glVertex2f(1.0f, 1.0f);
  api.glTexCoord2f(1.0f, 1.0f);
  api.glVertex2f(1.0f, -1.0f);
  api.glTexCoord2f(0.0f, 1.0f);
  api.glVertex2f(-1.0f, -1.0f);
  api.glEnd();
}

}  // namespace

bool openWindow(std::int32_t width, std::int32_t height, const std::string& title,
                std::string& reason) {
  if (state.handle) {
    reason = "a window is already open";
    return false;
  }
  if (width <= 0 || height <= 0) {
    reason = "width and height must be positive";
    return false;
  }
  if (!loadGlfw(reason)) return false;
  lastGlfwError.clear();
  api.glfwSetErrorCallback(rememberGlfwError);
  if (!api.glfwInit()) {
    reason = glfwFailure("the window system could not be started");
    return false;
  }
  api.glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  api.glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  state.handle = api.glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (!state.handle) {
    reason = glfwFailure("the window could not be created");
    releaseAll();
    return false;
  }
  api.glfwMakeContextCurrent(state.handle);
  if (!findGlFunctions(reason)) {
    releaseAll();
    return false;
  }
  api.glfwSwapInterval(0);  // a frame never waits for the display

  GLint maxSize = 0;
  api.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width > maxSize || height > maxSize) {
    reason = "a window of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels is larger than the graphics driver allows (" + std::to_string(maxSize) + ")";
    releaseAll();
    return false;
  }
  state.width = width;
  state.height = height;
  try {
    // An opaque black picture until the script draws something.
    state.surface.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  } catch (const std::bad_alloc&) {
    reason = "not enough memory for the drawing surface";
    releaseAll();
    return false;
  }
  for (std::size_t i = 3; i < state.surface.size(); i += 4) state.surface[i] = 255;
  createTexture();
  api.glfwSetKeyCallback(state.handle, collectKey);
  return true;
}

void closeWindow() {
  if (state.handle) releaseAll();
}

bool windowIsOpen() {
  return state.handle != nullptr;
}

void beginFrame() {}

void drawPixel(std::int32_t x, std::int32_t y, Colour colour) {
  if (x < 0 || y < 0 || x >= state.width || y >= state.height) return;
  std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(state.width) +
                    static_cast<std::size_t>(x)) *
                   4;
  state.surface[at] = colour.red;
  state.surface[at + 1] = colour.green;
  state.surface[at + 2] = colour.blue;
  state.surface[at + 3] = colour.alpha;
  state.surfaceChanged = true;
}

void endFrame() {
  if (!state.handle) return;
  drawSurface();
  api.glfwSwapBuffers(state.handle);
  api.glfwPollEvents();
}

std::int32_t nextKeyPressed() {
  if (state.keys.empty()) return 0;
  std::int32_t key = state.keys.front();
  state.keys.pop_front();
  return key;
}

}  // namespace vork::window
