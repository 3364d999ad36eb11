// Instrument data files in the front end: the open dialog's filter and the choice of a
// range, kept for the session.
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

patterns::RangeChooser range_chooser(const QString& file_name, Dialogs* ask, QWidget* parent) {
  const QString key = QFileInfo(file_name).absoluteFilePath();
  return [key, file_name, ask, parent](const std::vector<std::string>& summaries)
             -> std::optional<std::size_t> {
    auto& chosen = chosen_ranges();
    if (const auto kept = chosen.find(key);
        kept != chosen.end() && static_cast<std::size_t>(kept->second) < summaries.size())
      return static_cast<std::size_t>(kept->second);
    if (!ask) return 0;
    QStringList items;
    for (const auto& s : summaries) items << QString::fromStdString(s);
    const auto answer = ask->choose(
        parent, QFileInfo(file_name).fileName() + " holds several ranges. Which one is the pattern?",
        items);
    if (!answer || *answer < 0 || static_cast<std::size_t>(*answer) >= summaries.size())
      return std::nullopt;
    chosen[key] = *answer;
    return static_cast<std::size_t>(*answer);
  };
}

}  // namespace instrument_files
