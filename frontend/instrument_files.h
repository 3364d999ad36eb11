// Opening instrument data files (RAW, XRDML, CIF, ...) as measured patterns: the open
// dialog's filter and the choice of a range.
#pragma once

#include <QString>

#include <optional>

#include "dataset.h"
#include "pattern_file.h"
#include "pattern_loader.h"

class Dialogs;
class QWidget;

namespace instrument_files {

// "All diffraction data" first, then the program's own two-column and UXD files, then
// one entry per instrument format.
QString open_filter();

// The line number a read gives when the user cancelled the choice of a range.
inline constexpr int kCancelled = patterns::kCancelled;

// The choice of a range of `file_name` for the pattern loader: asked through `ask` (the
// answer is kept for the session); without `ask`, the kept answer or the first range.
patterns::RangeChooser range_chooser(const QString& file_name, Dialogs* ask, QWidget* parent);

}  // namespace instrument_files
