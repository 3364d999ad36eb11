// The about window (Form6): what the software computes and whose work it builds on.
#include "about_window.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>


namespace {

constexpr const char* kTitle =
    "X-ray diffraction pattern simulation \nof defective lamellar structures";
constexpr int kTitleWidth = 312;
constexpr int kTitleHeight = 56;

constexpr const char* kCredits = R"(<p><b>strativa / zerulan</b> computes X-ray powder
diffraction patterns of layered structures, defective or ordered, lamellar or not, and
compares them with measured patterns. The engine <i>zerulan</i> calculates the intensity
diffracted along the reciprocal-lattice rods of a stacking of layers with stacking faults,
averaged over a distribution of the thickness of coherent scattering domains, and integrates
the rods into a powder pattern; the front end <i>strativa</i> edits the structure models,
runs the engine, and draws, normalises, combines and compares the calculated patterns.</p>

<p>The calculation rests on the matrix formalism for diffraction by layer structures with
stacking faults, developed in these works:</p>
<ul>
<li>S. Hendricks and E. Teller (1942). X-ray interference in partially ordered layer lattices.
<i>Journal of Chemical Physics</i> 10, 147&ndash;167.</li>
<li>J. Kakinoki and Y. Komura (1952). Intensity of X-ray diffraction by a one-dimensionally
disordered crystal. <i>Journal of the Physical Society of Japan</i> 7, 30&ndash;35.</li>
<li>V. A. Drits and C. Tchoubar (1990). <i>X-Ray Diffraction by Disordered Lamellar
Structures</i>. Springer-Verlag, Berlin.</li>
<li>M. M. J. Treacy, J. M. Newsam and M. W. Deem (1991). A general recursion method for
calculating diffracted intensities from crystals containing planar faults.
<i>Proceedings of the Royal Society of London A</i> 433, 499&ndash;520.</li>
</ul>
<p>Further features of the calculation, micro-strains and the lognormal distribution of the
thickness of coherent scattering domains, follow the published work on disordered layer
silicates and layered oxides that builds on these references, among them V. A. Drits,
J. &#346;rodo&#324; and D. D. Eberl (1997), <i>Clays and Clay Minerals</i> 45,
461&ndash;475.</p>

<p>Problems, questions and suggestions go to the issue tracker of the strativa / zerulan
project.</p>)";

// The largest pixel size, up to `start`, at which `text` fits the box.
int fitting_pixel_size(const QFont& base, const QString& text, int start, int w, int h) {
  QFont font = base;
  for (int size = start; size > 6; --size) {
    font.setPixelSize(size);
    const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, w, h), Qt::AlignCenter, text);
    if (r.width() <= w && r.height() <= h) return size;
  }
  return 6;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form6");
  setWindowTitle("About");
  setFixedSize(900, 600);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* page = new QWidget(scroll);
  auto* column = new QVBoxLayout(page);

  auto* title = new QLabel(kTitle, page);
  title->setObjectName("title_label");
  title->setFixedSize(kTitleWidth, kTitleHeight);
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  font.setPixelSize(fitting_pixel_size(font, kTitle, 29, kTitleWidth, kTitleHeight));
  title->setFont(font);
  QPalette palette = title->palette();
  palette.setColor(QPalette::WindowText, QColor(6, 30, 142));  // colour 9313798
  title->setPalette(palette);
  column->addWidget(title, 0, Qt::AlignHCenter);

  auto* credits = new QLabel(kCredits, page);
  credits->setObjectName("credits_label");
  credits->setTextFormat(Qt::RichText);
  credits->setWordWrap(true);
  credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(credits);
  column->addStretch();

  scroll->setWidget(page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
}
