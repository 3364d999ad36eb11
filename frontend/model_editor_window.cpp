// The structure model editor: loading, colouring and saving "zerulan.dat".
#include "model_editor_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <cmath>
#include <string>
#include <vector>

#include "dialogs.h"
#include "file_write.h"
#include "main_window.h"
#include "model_colouring.h"

namespace {

constexpr const char* kModelFile = "zerulan.dat";
constexpr int kTextSize = 8;
constexpr int kFactorSize = 7;

// Applies `format` to lines first..last of the document, line ends between them included.
void format_lines(QTextEdit* box, int first, int last, const QTextCharFormat& format) {
  QTextDocument* doc = box->document();
  const QTextBlock from = doc->findBlockByNumber(first);
  const QTextBlock to = doc->findBlockByNumber(last);
  if (!from.isValid() || !to.isValid()) return;
  QTextCursor cursor(doc);
  cursor.setPosition(from.position());
  cursor.setPosition(to.position() + to.length() - 1, QTextCursor::KeepAnchor);
  cursor.mergeCharFormat(format);
}

}  // namespace

ModelEditorWindow::ModelEditorWindow(TFORM1& form1, Dialogs& dialogs)
    : QWidget(&form1, Qt::Window), dialogs_(dialogs) {
  setObjectName("Edition_window");
  setWindowTitle("Edit the raw file");
  setAttribute(Qt::WA_QuitOnClose, false);
  const bool small_width = form1.SCREEN_WIDTH < 1920;
  const bool small_height = form1.SCREEN_HEIGHT < 1080;
  const int width = small_width ? form1.width() - 10 : 1400;
  const int height = small_height ? form1.height() - 10 : 1000;
  setFixedSize(width, height);
  move(form1.pos());

  Edit_box = new QTextEdit(this);
  Edit_box->setObjectName("Edit_box");
  const int box_width = small_width ? form1.width() - 40 : 1370;
  const int box_height = small_height ? form1.height() - 60 : 950;
  Edit_box->setGeometry(15, 0, box_width, box_height);
  Edit_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Edit_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Pasted text arrives as plain text: only the colouring is formatted.
  Edit_box->setAcceptRichText(false);
  QFont font = Edit_box->font();
  font.setPointSize(kTextSize);
  Edit_box->document()->setDefaultFont(font);

  Save_button = new QPushButton("Save changes", this);
  Save_button->setObjectName("Save_button");
  Save_button->setGeometry(static_cast<int>(std::nearbyint(width * 0.5 - 100)),
                           box_height + 10, 200, 30);
  connect(Save_button, &QPushButton::clicked, this, &ModelEditorWindow::SAVE_RAW_INPUT);

  Refine_value = new QAction("Refine this value\u2026", this);
  Refine_value->setObjectName("Refine_value");
  connect(Refine_value, &QAction::triggered, this, &ModelEditorWindow::Refine_valueClick);
  Edit_box->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Edit_box, &QTextEdit::customContextMenuRequested, this,
          &ModelEditorWindow::show_context_menu);
}

QMenu* ModelEditorWindow::context_menu() {
  QMenu* menu = Edit_box->createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(Refine_value);
  QAction* orientation = menu->addAction("Orientation function from March\u2013Dollase r\u2026");
  connect(orientation, &QAction::triggered, this, &ModelEditorWindow::orientation_from_march_dollase);
  return menu;
}

void ModelEditorWindow::show_context_menu(const QPoint& at) {
  // The number under the pointer when nothing is selected.
  if (!Edit_box->textCursor().hasSelection()) Edit_box->setTextCursor(Edit_box->cursorForPosition(at));
  QMenu* menu = context_menu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(Edit_box->viewport()->mapToGlobal(at));
}

QString ModelEditorWindow::model_path() const { return QDir::current().filePath(kModelFile); }

void ModelEditorWindow::SYNTAXIC_COLORATION() {
  Edit_box->clear();
  QPalette white = Edit_box->palette();
  white.setColor(QPalette::Base, Qt::white);
  white.setColor(QPalette::Text, Qt::black);
  Edit_box->setPalette(white);
  Save_button->setEnabled(true);
  latin1_ = false;

  const QString path = model_path();
  if (!QFileInfo::exists(path)) return;  // saving creates it
  QFile file(path);
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  if (!file.isOpen() || file.error() != QFileDevice::NoError) {
    // Saving the empty editor would destroy a model that is only unreadable just now.
    Save_button->setEnabled(false);
    dialogs_.message(this, QString("The structure model file \"%1\" could not be read: %2")
                               .arg(path, file.errorString()));
    return;
  }

  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) {
    text = QString::fromLatin1(bytes);
    latin1_ = true;
  }
  QStringList lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the last line end
  std::vector<std::string> std_lines;
  for (QString& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    std_lines.push_back(line.toStdString());
  }
  Edit_box->setPlainText(lines.join('\n'));

  const colouring::ModelColouring found = colouring::find_model_colouring(std_lines);
  QTextCharFormat red;
  red.setForeground(QColor(255, 0, 0));
  for (const int header : found.headers) format_lines(Edit_box, header, header, red);
  QTextCharFormat factors;
  factors.setForeground(QColor(0, 0, 255));
  factors.setFontItalic(true);
  factors.setFontPointSize(kFactorSize);
  for (const colouring::LineRange& block : found.factor_blocks)
    format_lines(Edit_box, block.first, block.last, factors);
  Edit_box->moveCursor(QTextCursor::Start);
}

void ModelEditorWindow::SAVE_RAW_INPUT() {
  QByteArray bytes;
  // The document's own lines, not its plain-text rendering, so that no character changes.
  const QTextDocument* doc = Edit_box->document();
  if (!doc->isEmpty()) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      const QString line = block.text();
      bytes += latin1_ ? line.toLatin1() : line.toUtf8();
      bytes += '\n';
    }
  }
  try {
    files::write_replacing(model_path().toStdString(),
                           std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const files::WriteError& error) {
    dialogs_.message(this, QString("The structure model file could not be saved: %1")
                               .arg(QString::fromStdString(error.what())));
  }
}
