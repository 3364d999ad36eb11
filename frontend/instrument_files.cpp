// Instrument data files in the front end: the open dialog's filter and the reader with
// its choice of a range.
#include "instrument_files.h"

#include <QFileInfo>
#include <QStringList>

#include <map>

#include "dialogs.h"
#include "instrument_data.h"

namespace instrument_files {
namespace {

// The range chosen for each file during this session, by absolute path.
std::map<QString, int>& chosen_ranges() {
  static std::map<QString, int> chosen;
  return chosen;
}

QString patterns_of(const std::vector<std::string>& extensions) {
  QStringList out;
  for (const auto& e : extensions) {
    const QString ext = QString::fromStdString(e);
    out << "*." + ext;
    if (ext.toUpper() != ext) out << "*." + ext.toUpper();
  }
  return out.join(' ');
}

}  // namespace

QString open_filter() {
  const auto formats = instrument::formats();
  std::vector<std::string> all{"xy", "txt", "uxd"};
  for (const auto& f : formats) all.insert(all.end(), f.extensions.begin(), f.extensions.end());
  QStringList entries;
  entries << "All diffraction data (" + patterns_of(all) + ")";
  entries << "All types supported by Strativa (*.xy *.txt *.uxd)"
          << "Two Column text file (*.xy)" << "Two Column text file (*.txt)"
          << "Universal X-ray data (*.uxd)";
  for (const auto& f : formats)
    entries << QString::fromStdString(f.description) + " (" + patterns_of(f.extensions) + ")";
  entries << "All files (*)";
  return entries.join(";;");
}

patterns::ReadResult read(const QString& file_name, Dataset& data, Dialogs* ask, QWidget* parent,
                          std::optional<double>* wavelength) {
  instrument::File file;
  try {
    file = instrument::read(file_name.toStdString());
  } catch (const instrument::ReadError& e) {
    return {false, 0, e.what()};
  }
  std::size_t block = 0;
  const QString key = QFileInfo(file_name).absoluteFilePath();
  if (file.blocks.size() > 1) {
    auto& chosen = chosen_ranges();
    if (const auto kept = chosen.find(key);
        kept != chosen.end() && static_cast<std::size_t>(kept->second) < file.blocks.size()) {
      block = static_cast<std::size_t>(kept->second);
    } else if (ask) {
      QStringList items;
      for (std::size_t b = 0; b < file.blocks.size(); ++b)
        items << QString::fromStdString(instrument::block_summary(file, b));
      const auto answer = ask->choose(
          parent, QFileInfo(file_name).fileName() + " holds several ranges. Which one is the pattern?",
          items);
      if (!answer || *answer < 0 || static_cast<std::size_t>(*answer) >= file.blocks.size())
        return {false, kCancelled, {}};
      block = static_cast<std::size_t>(*answer);
      chosen[key] = *answer;
    }
  }
  auto pattern = instrument::to_pattern(file, block);
  if (!pattern.data) return {false, 0, pattern.problem};
  data = std::move(*pattern.data);
  if (wavelength) *wavelength = file.wavelength;
  return {true, 0, {}};
}

}  // namespace instrument_files
