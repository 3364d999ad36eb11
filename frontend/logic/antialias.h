// Antialiased line segments (Xiaolin Wu's algorithm) on any surface whose pixels can be
// read back, blending each touched pixel with the line colour by its coverage.
#pragma once

#include <cstdint>

namespace antialias {

// A raster surface in stored colours (red in the low byte).
class PixelSurface {
 public:
  virtual ~PixelSurface() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual std::uint32_t pixel(int x, int y) const = 0;
  virtual void set_pixel(int x, int y, std::uint32_t colour) = 0;
};

// Each channel becomes round((1 - coverage)·old + coverage·line), halves to even.
std::uint32_t blend(std::uint32_t old_colour, std::uint32_t line_colour, double coverage);

// One segment from (x1, y1) to (x2, y2). Each column (each row, for a steep segment) gets
// two pixels shared by coverage; the end pixels are weighted by how much of their column
// the segment covers, so a polyline's joints are blended twice. Coverage is clamped to
// 0..1, and pixels outside the surface are skipped.
void draw_line(PixelSurface& surface, double x1, double y1, double x2, double y2,
               std::uint32_t line_colour);

}  // namespace antialias
