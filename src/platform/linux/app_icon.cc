/*
 * Paints the icon with cairo into a surface in memory and writes that surface out as a PNG,
 * returning an error for a size below one or a failed write.
 */
#include "platform/linux/app_icon.h"

#include <cairo.h>

#include <cmath>

namespace skryer::platform::gtk {

// A dark rounded square with a red "S", drawn on a 64-unit grid and scaled,
// so every size is drawn sharp rather than resampled.
Result<void> write_app_icon(const std::filesystem::path& file, int size) {
  if (size <= 0) return make_error("неверный размер иконки");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 64.0, size / 64.0);
  cairo_new_sub_path(cr);
  const double r = 12, s = 64;
  // One arc per corner, clockwise from the top right; cairo joins each arc's start to the previous
  // end with a line, which draws the sides.
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.11, 0.12, 0.15);
  cairo_fill(cr);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 46);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "S", &ext);
  // Centres the ink rather than the text origin: for a width of 30 and a bearing of 2 the origin
  // is 17 - 2 = 15, so the ink spans 17 to 47 of 64.
  cairo_move_to(cr, (s - ext.width) / 2 - ext.x_bearing, (s - ext.height) / 2 - ext.y_bearing);
  cairo_set_source_rgb(cr, 0.85, 0.2, 0.15);
  cairo_show_text(cr, "S");
  cairo_destroy(cr);
  // A surface that could not be created carries its error, which this call returns, so one check
  // covers both.
  cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return make_error("не удалось записать иконку приложения");
  return {};
}

}  // namespace skryer::platform::gtk
