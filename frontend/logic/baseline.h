// Baselines of the background window: a constant or linear line in image pixels,
// defined by presses on the image and moved by dragging its handles, and its
// subtraction from a measured pattern. The wait for the defining presses is a small
// state machine driven by the press handler.
#pragma once

#include <cstdint>
#include <string>

#include "dataset.h"

namespace baseline {

// Size of the background window's image.
inline constexpr int kImageWidth = 1200;   // W3
inline constexpr int kImageHeight = 760;   // H3
// Half the side of a handle's box.
inline constexpr int kHandle = 5;

inline constexpr const char* kNone = "none";
inline constexpr const char* kConstant = "constant";
inline constexpr const char* kLinear = "linear";

// What a press or release did to the definition.
enum class Outcome {
  Nothing,     // no definition or handle changed
  FirstPoint,  // the first of the two linear points was taken; the second is awaited
  Defined,     // a baseline is defined, or moved to the released handle
  SameColumn,  // the two linear points lie in one pixel column: no line through them
  DragStarted,
};

// Which defining press the window waits for.
enum class Waiting { Nothing, ConstantPoint, FirstPoint, SecondPoint };

struct Point {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// The baseline y = A_PARAMETER·x + B_PARAMETER in image pixels (y downwards) and its
// handles, named as the window's globals.
struct BackgroundState {
  std::string TYPE_OF_BACKGROUND = kNone;
  double A_PARAMETER = 0;
  double B_PARAMETER = 0;
  std::int32_t MIN_X_CIRCLE1 = 0, MAX_X_CIRCLE1 = 0, MIN_Y_CIRCLE1 = 0, MAX_Y_CIRCLE1 = 0;
  std::int32_t MIN_X_CIRCLE2 = 0, MAX_X_CIRCLE2 = 0, MIN_Y_CIRCLE2 = 0, MAX_Y_CIRCLE2 = 0;
  std::int32_t X_LINE = 0;
  std::int32_t Y_LINE = 0;
  bool DRAG_CIRCLE1 = false;
  bool DRAG_CIRCLE2 = false;
  bool DRAG_LINE = false;
  // The last press on the image; (0, 0) when none has been recorded.
  Point COORDINATES;
  Waiting waiting = Waiting::Nothing;
  // Where the dragged handle is while the button is held.
  Point drag_at;

  // No baseline, no drag, no wait.
  void reset();
  // Resets and waits for the one point of a constant baseline, or the two of a linear one.
  void start_constant();
  void start_linear();
  // The window was hidden: a definition still waiting for presses ends undefined.
  void end_wait();

  // A press at (x, y). While waiting it is a defining point, except in the leftmost
  // column: a press recorded at x = 0 reads as no press. Otherwise a press strictly
  // inside a handle's box starts dragging it (handle 1 before handle 2).
  Outcome press(int x, int y);
  // The pointer moved to (x, y) with a handle held; false when none is.
  bool drag_to(int x, int y);
  // The button was released at (x, y): the held handle is put there and the line
  // recomputed. A linear handle released in the other handle's column goes back to
  // where it was (SameColumn).
  Outcome release(int x, int y);

  bool dragging() const { return DRAG_CIRCLE1 || DRAG_CIRCLE2 || DRAG_LINE; }
  Point handle1() const { return {MIN_X_CIRCLE1 + kHandle, MIN_Y_CIRCLE1 + kHandle}; }
  Point handle2() const { return {MIN_X_CIRCLE2 + kHandle, MIN_Y_CIRCLE2 + kHandle}; }

 private:
  Outcome define_linear();
};

// Pixels per degree and per intensity unit of the window's image for the angular
// window min_angle..max_angle and the largest intensity max_int; both 0 when either
// range is empty.
struct Scale {
  double unit_x = 0;
  double unit_y = 0;
};
Scale edition_scale(double min_angle, double max_angle, double max_int);

// Subtracts the baseline from every point of `data`, inside the angular window or not:
// the point at x = (angle − min_angle)·unit_x loses (H3 − (a·x + b)) / unit_y.
// Nothing happens without a baseline or with a zero scale.
void subtract(Dataset& data, const BackgroundState& s, double min_angle, const Scale& scale);

}  // namespace baseline
