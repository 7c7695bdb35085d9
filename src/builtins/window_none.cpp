// window_none.cpp - the window back end of a build that found no window
// library. Everything but opening works as usual on nothing; opening a window
// fails with a reason that says what the build lacked.
#include "builtins/window_backend.h"

namespace vork::window {

bool openWindow(std::int32_t, std::int32_t, const std::string&, std::string& reason) {
  reason = "this program was built without a window library (GLFW 3)";
  return false;
}

void closeWindow() {}
bool windowIsOpen() {
  return false;
}
void beginFrame() {}
void drawPixel(std::int32_t, std::int32_t, Colour) {}
void endFrame() {}
std::int32_t nextKeyPressed() {
  return 0;
}

}  // namespace vork::window
