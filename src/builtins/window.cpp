// window.cpp - the pixel window builtins: __initwin, __closewin, __getkey,
// __setpixel and __winupdate.
//
// Scripts queue pixels with __setpixel (no window needed) and draw the whole
// queue as one frame with __winupdate. The queue is the only state these
// builtins keep themselves; the window lives in the back end
// (window_backend.h), which also collects key presses when a frame ends.
//
// Numbers are stored in the queue exactly as the script gave them and reduced
// only when drawn: coordinates to 32-bit signed integers, colour components to
// their low 8 bits (so 256 draws as 0 and -1 as 255). Pixels are opaque.
//
// Calls that need an open window fail when there is none, and __initwin fails
// when a window is already open or none can be opened, instead of handing the
// window library a state it does not expect.
#include <cstdint>
#include <string>
#include <vector>

#include "builtins/handlers.h"
#include "builtins/window_backend.h"
#include "values/convert.h"

namespace vork::builtins {
namespace {

// One queued __setpixel call, its integer arguments unreduced.
struct PixelRecord {
  std::int64_t x, y, red, green, blue;
};

// Pixels queued since the last __winupdate, oldest first.
std::vector<PixelRecord>& pendingPixels() {
  static std::vector<PixelRecord> queue;
  return queue;
}

std::int64_t integerArgument(CallArgs& args, std::string_view name) {
  return toInteger(*args.need(name));
}

// The low 8 bits of the two's-complement number.
std::uint8_t colourComponent(std::int64_t n) {
  return static_cast<std::uint8_t>(n & 0xFF);
}

void requireOpenWindow(CallArgs& args) {
  if (!window::windowIsOpen()) args.fail("no window is open (open one with __initwin first)");
}

}  // namespace

Ref initWindow(CallArgs& args) {
  std::string title = toText(*args.need("arg2"));
  auto height = static_cast<std::int32_t>(integerArgument(args, "arg1"));
  auto width = static_cast<std::int32_t>(integerArgument(args, "arg0"));
  // The window library takes the title as a zero-terminated string.
  title = title.substr(0, title.find('\0'));
  if (window::windowIsOpen())
    args.fail("a window is already open (close it with __closewin first)");
  std::string reason;
  if (!window::openWindow(width, height, title, reason)) args.fail("cannot open window: " + reason);
  return Value::make();
}

Ref closeWindow(CallArgs& args) {
  requireOpenWindow(args);
  window::closeWindow();
  return Value::make();
}

Ref getKey(CallArgs& args) {
  requireOpenWindow(args);
  return Value::makeInteger(window::nextKeyPressed());
}

Ref setPixel(CallArgs& args) {
  PixelRecord pixel{};
  pixel.x = integerArgument(args, "arg0");
  pixel.y = integerArgument(args, "arg1");
  pixel.red = integerArgument(args, "arg2");
  pixel.green = integerArgument(args, "arg3");
  pixel.blue = integerArgument(args, "arg4");
  pendingPixels().push_back(pixel);
  return Value::make();
}

Ref windowUpdate(CallArgs& args) {
  requireOpenWindow(args);
  auto& queue = pendingPixels();
  window::beginFrame();
  for (const PixelRecord& pixel : queue) {
    window::drawPixel(static_cast<std::int32_t>(pixel.x), static_cast<std::int32_t>(pixel.y),
                      {colourComponent(pixel.red), colourComponent(pixel.green),
                       colourComponent(pixel.blue), 255});
  }
  window::endFrame();
  queue.clear();
  return Value::make();
}

}  // namespace vork::builtins
