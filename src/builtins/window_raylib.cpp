// window_raylib.cpp - the window back end over an installed raylib 5.
//
// Each operation is the raylib call of the same meaning. raylib itself keeps
// the frame's contents (we never clear), collects key presses in EndDrawing
// and hands them out oldest first with GetKeyPressed.
//
// raylib reports what it does through its log, which writes to standard
// output and would mix with the script's own output. The log is routed here
// instead: it is kept quiet, and the last warning or error raised while the
// window is being opened becomes the reason when opening fails.
#include <raylib.h>

#include <cstdarg>
#include <cstdio>

#include "builtins/window_backend.h"

namespace vork::window {
namespace {

bool isOpen = false;
std::string lastProblem;  // the latest warning or error raylib logged

void keepProblems(int level, const char* format, va_list args) {
  if (level < LOG_WARNING) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  lastProblem = text;
}

}  // namespace

bool openWindow(std::int32_t width, std::int32_t height, const std::string& title,
                std::string& reason) {
  if (isOpen) {
    reason = "a window is already open";
    return false;
  }
  if (width <= 0 || height <= 0) {
    reason = "width and height must be positive";
    return false;
  }
  lastProblem.clear();
  SetTraceLogCallback(keepProblems);
  InitWindow(width, height, title.c_str());
  if (!IsWindowReady()) {
    reason = lastProblem.empty() ? "the window could not be created" : lastProblem;
    return false;
  }
  isOpen = true;
  return true;
}

void closeWindow() {
  if (!isOpen) return;
  CloseWindow();
  isOpen = false;
}

bool windowIsOpen() {
  return isOpen;
}

void beginFrame() {
  BeginDrawing();
}

void drawPixel(std::int32_t x, std::int32_t y, Colour colour) {
  DrawPixel(x, y, Color{colour.red, colour.green, colour.blue, colour.alpha});
}

void endFrame() {
  EndDrawing();
}

std::int32_t nextKeyPressed() {
  return GetKeyPressed();
}

}  // namespace vork::window
