// window_backend.h - the six window operations the pixel builtins need.
//
// The builtins of window.cpp talk to the window only through these calls, so
// the library underneath stays out of them: window_glfw.cpp implements them
// over GLFW and OpenGL, window_none.cpp (for a build without those) opens
// nothing. The build compiles exactly one of the two (see cmake/window.cmake).
//
// Contract every back end keeps:
// - at most one window; it is opened by openWindow and closed by closeWindow;
// - the drawing surface keeps its contents from frame to frame: a frame draws
//   only its own pixels over what is already there, nothing is cleared;
// - pixels are drawn at full opacity, (0, 0) is the top left corner, and
//   pixels outside the window are ignored;
// - key presses are collected only in endFrame and wait in a queue, oldest
//   first, with GLFW's key codes (65 for A, 256 for Escape, 257 for Enter).
#pragma once

#include <cstdint>
#include <string>

namespace vork::window {

// One colour component set; alpha is kept for the libraries' sake.
struct Colour {
  std::uint8_t red, green, blue, alpha;
};

// Opens the window with a drawing surface of width x height pixels. On failure
// nothing stays open and `reason` says why (for example that no display could
// be reached, or that the window library could not be loaded); the result is
// then false.
bool openWindow(std::int32_t width, std::int32_t height, const std::string& title,
                std::string& reason);
// Closes the window and releases everything openWindow acquired.
void closeWindow();
// True between a successful openWindow and closeWindow.
bool windowIsOpen();

// Starts a frame; drawPixel calls follow, then endFrame.
void beginFrame();
void drawPixel(std::int32_t x, std::int32_t y, Colour colour);
// Shows the frame and collects the input events that arrived since the last
// frame ended.
void endFrame();

// The oldest key press not yet returned, or 0 when none waits.
std::int32_t nextKeyPressed();

}  // namespace vork::window
