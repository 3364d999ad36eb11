// Baselines of the background window: the definition state machine and the subtraction.
#include "baseline.h"

#include <cstdlib>

namespace baseline {

namespace {

void set_box(std::int32_t& min_x, std::int32_t& max_x, std::int32_t& min_y, std::int32_t& max_y,
             int x, int y) {
  min_x = x - kHandle;
  max_x = x + kHandle;
  min_y = y - kHandle;
  max_y = y + kHandle;
}

bool strictly_inside(int x, int y, int min_x, int max_x, int min_y, int max_y) {
  return min_x < x && x < max_x && min_y < y && y < max_y;
}

}  // namespace

void BackgroundState::reset() {
  DRAG_CIRCLE1 = DRAG_CIRCLE2 = DRAG_LINE = false;
  A_PARAMETER = B_PARAMETER = 0;
  TYPE_OF_BACKGROUND = kNone;
  waiting = Waiting::Nothing;
}

void BackgroundState::start_constant() {
  reset();
  COORDINATES = {};
  waiting = Waiting::ConstantPoint;
}

void BackgroundState::start_linear() {
  reset();
  COORDINATES = {};
  waiting = Waiting::FirstPoint;
}

void BackgroundState::end_wait() {
  waiting = Waiting::Nothing;
  DRAG_CIRCLE1 = DRAG_CIRCLE2 = DRAG_LINE = false;
}

Outcome BackgroundState::press(int x, int y) {
  COORDINATES = {x, y};
  if (waiting != Waiting::Nothing) {
    if (x == 0) return Outcome::Nothing;
    switch (waiting) {
      case Waiting::ConstantPoint:
        waiting = Waiting::Nothing;
        X_LINE = x;
        Y_LINE = y;
        TYPE_OF_BACKGROUND = kConstant;
        A_PARAMETER = 0;
        B_PARAMETER = Y_LINE;
        return Outcome::Defined;
      case Waiting::FirstPoint:
        set_box(MIN_X_CIRCLE1, MAX_X_CIRCLE1, MIN_Y_CIRCLE1, MAX_Y_CIRCLE1, x, y);
        COORDINATES = {};
        waiting = Waiting::SecondPoint;
        return Outcome::FirstPoint;
      case Waiting::SecondPoint:
        set_box(MIN_X_CIRCLE2, MAX_X_CIRCLE2, MIN_Y_CIRCLE2, MAX_Y_CIRCLE2, x, y);
        waiting = Waiting::Nothing;
        return define_linear();
      case Waiting::Nothing:
        break;
    }
  }
  if (TYPE_OF_BACKGROUND == kLinear) {
    if (strictly_inside(x, y, MIN_X_CIRCLE1, MAX_X_CIRCLE1, MIN_Y_CIRCLE1, MAX_Y_CIRCLE1))
      DRAG_CIRCLE1 = true;
    else if (strictly_inside(x, y, MIN_X_CIRCLE2, MAX_X_CIRCLE2, MIN_Y_CIRCLE2, MAX_Y_CIRCLE2))
      DRAG_CIRCLE2 = true;
  } else if (TYPE_OF_BACKGROUND == kConstant) {
    if (std::abs(x - X_LINE) < kHandle && std::abs(y - Y_LINE) < kHandle) DRAG_LINE = true;
  }
  if (!dragging()) return Outcome::Nothing;
  drag_at = {x, y};
  return Outcome::DragStarted;
}

Outcome BackgroundState::define_linear() {
  if (MIN_X_CIRCLE1 == MIN_X_CIRCLE2) {
    // No line through two points of one column: the definition stays incomplete.
    TYPE_OF_BACKGROUND = kNone;
    A_PARAMETER = B_PARAMETER = 0;
    return Outcome::SameColumn;
  }
  A_PARAMETER = static_cast<double>(MIN_Y_CIRCLE1 - MIN_Y_CIRCLE2) /
                static_cast<double>(MIN_X_CIRCLE1 - MIN_X_CIRCLE2);
  B_PARAMETER = (MIN_Y_CIRCLE1 + kHandle) - (MIN_X_CIRCLE1 + kHandle) * A_PARAMETER;
  TYPE_OF_BACKGROUND = kLinear;
  return Outcome::Defined;
}

bool BackgroundState::drag_to(int x, int y) {
  if (!dragging()) return false;
  drag_at = {x, y};
  return true;
}

Outcome BackgroundState::release(int x, int y) {
  if (DRAG_CIRCLE1 || DRAG_CIRCLE2) {
    const bool first = DRAG_CIRCLE1;
    DRAG_CIRCLE1 = DRAG_CIRCLE2 = false;
    const BackgroundState before = *this;
    if (first)
      set_box(MIN_X_CIRCLE1, MAX_X_CIRCLE1, MIN_Y_CIRCLE1, MAX_Y_CIRCLE1, x, y);
    else
      set_box(MIN_X_CIRCLE2, MAX_X_CIRCLE2, MIN_Y_CIRCLE2, MAX_Y_CIRCLE2, x, y);
    if (MIN_X_CIRCLE1 == MIN_X_CIRCLE2) {
      *this = before;  // the handle goes back; the line through both stays as it was
      return Outcome::SameColumn;
    }
    return define_linear();
  }
  if (DRAG_LINE) {
    DRAG_LINE = false;
    X_LINE = x;
    Y_LINE = y;
    A_PARAMETER = 0;
    B_PARAMETER = Y_LINE;
    return Outcome::Defined;
  }
  return Outcome::Nothing;
}

Scale edition_scale(double min_angle, double max_angle, double max_int) {
  if (!(max_angle > min_angle) || !(max_int > 0)) return {};
  return {kImageWidth / (max_angle - min_angle), kImageHeight / max_int};
}

void subtract(Dataset& data, const BackgroundState& s, double min_angle, const Scale& scale) {
  if (s.TYPE_OF_BACKGROUND == kNone || scale.unit_x == 0 || scale.unit_y == 0) return;
  for (std::size_t i = 0; i < data[0].size(); ++i) {
    const double x = (data[0][i] - min_angle) * scale.unit_x;
    data[1][i] += (s.A_PARAMETER * x + s.B_PARAMETER - kImageHeight) / scale.unit_y;
  }
}

}  // namespace baseline
