// The structure model editor "Edition_window": the working directory's "zerulan.dat" as
// text, with the atom-type headers in red and their scattering factors in blue italics.
#pragma once

#include <QSize>

#include <QByteArray>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <optional>

class Dialogs;
class QAction;
class QFileSystemWatcher;
class QMenu;
class QPoint;
class QPushButton;

// The model's text with its line numbers in a margin on the left, as the engine's messages
// name them.
class ModelTextEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit ModelTextEdit(QWidget* parent);
  // Paints the numbers of the lines in view onto the margin.
  void paint_line_numbers(QPaintEvent* event);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void update_margin();
  QWidget* line_numbers_ = nullptr;
};

class ModelEditorWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window over `form1`, sized from the screen and the main window; empty
  // until SYNTAXIC_COLORATION loads the file.
  ModelEditorWindow(QWidget& main_window, QSize screen, Dialogs& dialogs);

  ModelTextEdit* Edit_box = nullptr;
  QPushButton* Save_button = nullptr;

  // Loads the model into "Edit_box" exactly as it is and colours it where its layout
  // allows. A missing file gives an empty editor whose save creates it; a file that cannot
  // be read is reported and cannot be saved over.
  void SYNTAXIC_COLORATION();

  // Whether the text holds edits not yet saved.
  bool has_unsaved_edits() const;
  // Before `what` (a command that reads or replaces the model file): with unsaved edits,
  // asks to save, discard or cancel them. False when the user cancelled or saving failed;
  // the caller then does nothing.
  bool settle_unsaved_edits(const QString& what);

 public slots:
  // Replaces the model file with the editor's lines, each followed by a line feed. When
  // the file changed on disk since it was read (a refinement, a template or another
  // program wrote it), asks first; false when it was not saved.
  bool SAVE_RAW_INPUT();
  // Reloads the text when the file changed on disk and nothing typed would be lost.
  void notice_changes_on_disk();
  // Selects line `n` (1 for the first) and shows it; false when the text has no such line.
  bool go_to_line(int n);
  // Asks for a text and selects its next occurrence after the cursor, from the top again
  // when there is none below (Ctrl+F).
  void find_text();
  // Asks for a line number and goes there (Ctrl+G).
  void ask_line();
  // Marks the selected number (or the one at the cursor) as a refined parameter, with a
  // name and bounds asked from the user, and saves the model.
  void mark_for_refinement();

 public:
  QAction* Refine_value = nullptr;  // context menu: "Refine this value..."

 private:
  // Asks a March–Dollase r and writes the orientation table for it in place in the text.
  void orientation_from_march_dollase();

 public:
  // The editor's context menu: its standard commands, then those on the model. The caller
  // owns it.
  QMenu* context_menu();

 private:
  QString model_path() const;
  void show_context_menu(const QPoint& at);
  // The model file's bytes now; nothing when it does not exist or cannot be read.
  std::optional<QByteArray> bytes_on_disk() const;
  QString last_search_;
  // Whether the file on disk is no longer what the editor read or last saved.
  bool changed_on_disk() const;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Dialogs& dialogs_;
  // A file that is not UTF-8 is shown and saved byte for byte as Latin-1.
  bool latin1_ = false;
  // The file as read or last saved (nothing: it did not exist), to notice other writers.
  std::optional<QByteArray> known_bytes_;
  QFileSystemWatcher* watcher_ = nullptr;
};
