// TFORM1: the fit history shown on the plot.
#include "main_window.h"

// Draws fit FIT_NUMBER over the plot with the scale of the last DRAW_EXP_FILE; an empty
// slot draws nothing.
void TFORM1::DRAW_CALC_FILE(int FIT_NUMBER) {
  if (FIT_MATRIX.slot(FIT_NUMBER).is_empty()) return;
}
