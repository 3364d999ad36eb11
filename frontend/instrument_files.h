// Opening instrument data files (RAW, XRDML, CIF, ...) as measured patterns: the open
// dialog's filter, the choice of a range, and the reasons a file cannot be a pattern.
#pragma once

#include <QString>

#include <optional>

#include "dataset.h"
#include "pattern_file.h"

class Dialogs;
class QWidget;

namespace instrument_files {

// "All diffraction data" first, then the program's own two-column and UXD files, then
// one entry per instrument format.
QString open_filter();

// The line number a read gives when the user cancelled the choice of a range.
inline constexpr int kCancelled = -1;

// Reads an instrument file into `data`, left alone on failure. A file with several
// ranges asks through `ask` which one (the answer is kept for the session; without
// `ask` the kept answer or the first range is taken). `wavelength` receives the
// wavelength the file states.
patterns::ReadResult read(const QString& file_name, Dataset& data, Dialogs* ask, QWidget* parent,
                          std::optional<double>* wavelength);

}  // namespace instrument_files
