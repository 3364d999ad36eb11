// The structure model editor "Edition_window": the working directory's "zerulan.dat" as
// text, with the atom-type headers in red and their scattering factors in blue italics.
#pragma once

#include <QString>
#include <QWidget>

class Dialogs;
class QAction;
class QMenu;
class QPoint;
class QPushButton;
class QTextEdit;
class TFORM1;

class ModelEditorWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window over `form1`, sized from the screen and the main window; empty
  // until SYNTAXIC_COLORATION loads the file.
  ModelEditorWindow(TFORM1& form1, Dialogs& dialogs);

  QTextEdit* Edit_box = nullptr;
  QPushButton* Save_button = nullptr;

  // Loads the model into "Edit_box" exactly as it is and colours it where its layout
  // allows. A missing file gives an empty editor whose save creates it; a file that cannot
  // be read is reported and cannot be saved over.
  void SYNTAXIC_COLORATION();

 public slots:
  // Replaces the model file with the editor's lines, each followed by a line feed.
  void SAVE_RAW_INPUT();
  // Marks the selected number (or the one at the cursor) as a refined parameter, with a
  // name and bounds asked from the user, and saves the model.
  void Refine_valueClick();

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

  Dialogs& dialogs_;
  // A file that is not UTF-8 is shown and saved byte for byte as Latin-1.
  bool latin1_ = false;
};
