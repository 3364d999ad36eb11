// The structure model editor: loading, colouring and saving "zerulan.dat".
#include "model_editor_window.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeySequence>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command_guard.h"
#include "dialogs.h"
#include "file_write.h"
#include "model_colouring.h"
#include "working_files.h"

namespace {

constexpr const char* kModelFile = working_files::kModel;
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

// The margin of ModelTextEdit, which paints itself through the editor.
class LineNumbers : public QWidget {
 public:
  explicit LineNumbers(ModelTextEdit* editor) : QWidget(editor), editor_(editor) {
    setObjectName("line_numbers");
  }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->paint_line_numbers(event); }

 private:
  ModelTextEdit* editor_;
};

}  // namespace

ModelTextEdit::ModelTextEdit(QWidget* parent) : QTextEdit(parent) {
  line_numbers_ = new LineNumbers(this);
  connect(document(), &QTextDocument::blockCountChanged, this, &ModelTextEdit::update_margin);
  connect(document(), &QTextDocument::contentsChanged, line_numbers_, qOverload<>(&QWidget::update));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, line_numbers_, qOverload<>(&QWidget::update));
  update_margin();
}

void ModelTextEdit::update_margin() {
  const int digits = static_cast<int>(QString::number(std::max(1, document()->blockCount())).size());
  const QFontMetrics metrics(document()->defaultFont());
  const int width = 10 + metrics.horizontalAdvance(QLatin1Char('9')) * std::max(3, digits);
  setViewportMargins(width, 0, 0, 0);
  const QRect r = contentsRect();
  line_numbers_->setGeometry(r.left(), r.top(), width, r.height());
  line_numbers_->update();
}

void ModelTextEdit::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  update_margin();
}

void ModelTextEdit::paint_line_numbers(QPaintEvent* event) {
  QPainter p(line_numbers_);
  p.fillRect(event->rect(), QColor(240, 240, 240));
  p.setPen(QColor(120, 120, 120));
  p.setFont(document()->defaultFont());
  const QFontMetrics metrics(document()->defaultFont());
  const int offset = verticalScrollBar()->value();
  const int width = line_numbers_->width() - 5;
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QRectF box = layout->blockBoundingRect(block);
    const int top = static_cast<int>(box.top()) - offset;
    if (top > event->rect().bottom()) break;
    if (top + box.height() < event->rect().top()) continue;
    p.drawText(0, top + static_cast<int>(document()->documentMargin()), width, metrics.height(),
               Qt::AlignRight, QString::number(block.blockNumber() + 1));
  }
}

ModelEditorWindow::ModelEditorWindow(QWidget& main_window, QSize screen, Dialogs& dialogs)
    : QWidget(&main_window, Qt::Window), dialogs_(dialogs) {
  setObjectName("Edition_window");
  setWindowTitle("Edit the raw file");
  setAttribute(Qt::WA_QuitOnClose, false);
  const bool small_width = screen.width() < 1920;
  const bool small_height = screen.height() < 1080;
  const int width = small_width ? main_window.width() - 10 : 1400;
  const int height = small_height ? main_window.height() - 10 : 1000;
  setFixedSize(width, height);
  move(main_window.pos());

  Edit_box = new ModelTextEdit(this);
  Edit_box->setObjectName("Edit_box");
  Edit_box->setAccessibleName("Structure model zerulan.dat");
  const int box_width = small_width ? main_window.width() - 40 : 1370;
  const int box_height = small_height ? main_window.height() - 60 : 950;
  Edit_box->setGeometry(15, 0, box_width, box_height);
  Edit_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Edit_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Pasted text arrives as plain text: only the colouring is formatted.
  Edit_box->setAcceptRichText(false);
  // Fixed-width, so the model's columns line up as the engine reads them.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (!QFontInfo(font).fixedPitch()) {
    // The platform's answer can be a proportional font (a bare offscreen session, a fresh
    // font cache): ask for a monospaced family by name and by hint.
    font = QFont(QStringList{"DejaVu Sans Mono", "Liberation Mono", "monospace"});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
  }
  font.setPointSize(kTextSize);
  Edit_box->document()->setDefaultFont(font);

  Save_button = new QPushButton("Save changes", this);
  Save_button->setObjectName("Save_button");
  Save_button->setGeometry(static_cast<int>(std::nearbyint(width * 0.5 - 100)),
                           box_height + 10, 200, 30);
  connect_guarded(Save_button, &QPushButton::clicked, this, dialogs_, &ModelEditorWindow::SAVE_RAW_INPUT);

  Refine_value = new QAction("Refine this value\u2026", this);
  Refine_value->setObjectName("Refine_value");
  connect_guarded(Refine_value, &QAction::triggered, this, dialogs_, &ModelEditorWindow::mark_for_refinement);
  Edit_box->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Edit_box, &QTextEdit::customContextMenuRequested, this,
          &ModelEditorWindow::show_context_menu);

  auto* find = new QAction("Find\u2026", this);
  find->setObjectName("find_in_model");
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, this, &ModelEditorWindow::find_text);
  auto* go_to = new QAction("Go to line\u2026", this);
  go_to->setObjectName("go_to_line");
  go_to->setShortcut(QKeySequence("Ctrl+G"));
  connect(go_to, &QAction::triggered, this, &ModelEditorWindow::ask_line);
  addActions({find, go_to});

  // The folder, not the file: a file replaced by renaming drops out of a file watch.
  watcher_ = new QFileSystemWatcher(QStringList{QDir::currentPath()}, this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
          &ModelEditorWindow::notice_changes_on_disk);
}

std::optional<QByteArray> ModelEditorWindow::bytes_on_disk() const {
  QFile file(model_path());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

bool ModelEditorWindow::changed_on_disk() const { return bytes_on_disk() != known_bytes_; }

bool ModelEditorWindow::go_to_line(int n) {
  const QTextBlock block = Edit_box->document()->findBlockByNumber(n - 1);
  if (n < 1 || !block.isValid()) return false;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  Edit_box->setTextCursor(cursor);
  Edit_box->ensureCursorVisible();
  return true;
}

void ModelEditorWindow::find_text() {
  const auto wanted = dialogs_.text(this, "Find in the model:", last_search_);
  if (!wanted || wanted->isEmpty()) return;
  last_search_ = *wanted;
  if (Edit_box->find(last_search_)) return;
  const QTextCursor kept = Edit_box->textCursor();
  Edit_box->moveCursor(QTextCursor::Start);
  if (Edit_box->find(last_search_)) return;
  Edit_box->setTextCursor(kept);
  dialogs_.message(this, QString("\"%1\" is not in the model.").arg(last_search_));
}

void ModelEditorWindow::ask_line() {
  const int lines = Edit_box->document()->blockCount();
  const auto n = dialogs_.number(this, QString("Go to line (1 to %1):").arg(lines),
                                 Edit_box->textCursor().blockNumber() + 1, 1, lines);
  if (n) go_to_line(static_cast<int>(std::lround(*n)));
}

bool ModelEditorWindow::has_unsaved_edits() const {
  return Save_button->isEnabled() && Edit_box->document()->isModified();
}

void ModelEditorWindow::notice_changes_on_disk() {
  if (!has_unsaved_edits() && Save_button->isEnabled() && changed_on_disk()) SYNTAXIC_COLORATION();
}

bool ModelEditorWindow::settle_unsaved_edits(const QString& what) {
  if (!has_unsaved_edits()) return true;
  switch (dialogs_.unsaved_changes(
      this, QString("The structure model editor holds changes that are not saved. Save them "
                    "to zerulan.dat before %1?").arg(what))) {
    case UnsavedAnswer::Save: return SAVE_RAW_INPUT();
    case UnsavedAnswer::Discard:
      Edit_box->document()->setModified(false);
      SYNTAXIC_COLORATION();
      return true;
    case UnsavedAnswer::Cancel: break;
  }
  return false;
}

void ModelEditorWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) notice_changes_on_disk();
}

void ModelEditorWindow::closeEvent(QCloseEvent* event) {
  if (settle_unsaved_edits("closing the editor")) {
    event->accept();
  } else {
    event->ignore();
  }
}

QMenu* ModelEditorWindow::context_menu() {
  QMenu* menu = Edit_box->createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(Refine_value);
  QAction* orientation = menu->addAction("Orientation function from March\u2013Dollase r\u2026");
  connect_guarded(orientation, &QAction::triggered, this, dialogs_, &ModelEditorWindow::orientation_from_march_dollase);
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
  known_bytes_.reset();
  Edit_box->document()->setModified(false);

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

  known_bytes_ = bytes;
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
  Edit_box->document()->setModified(false);
}

bool ModelEditorWindow::SAVE_RAW_INPUT() {
  if (!Save_button->isEnabled()) return false;
  if (changed_on_disk() &&
      !dialogs_.confirm(this, "zerulan.dat has changed on disk since the editor read it (a "
                              "refinement, a template or another program wrote it). Replace it "
                              "with the editor's text?", ConfirmButtons::OkCancel))
    return false;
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
    return false;
  }
  known_bytes_ = bytes;
  Edit_box->document()->setModified(false);
  return true;
}
