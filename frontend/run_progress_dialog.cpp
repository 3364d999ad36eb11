// RunProgressDialog: the modal window of a running calculation.
#include "run_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Steps of the bar: fine enough for ten reports a second over a long run.
constexpr int kBarSteps = 1000;

QString two_digits(qint64 v) { return QString::number(v).rightJustified(2, '0'); }

}  // namespace

QString elapsed_text(qint64 milliseconds) {
  const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
  const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  const QString time = h > 0 ? QString::number(h) + ":" + two_digits(m) + ":" + two_digits(s)
                             : QString::number(m) + ":" + two_digits(s);
  return "Elapsed time: " + time;
}

RunProgressDialog::RunProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Run_progress");
  setWindowTitle("Run calculation");
  setModal(true);

  auto* what = new QLabel("The engine zerulan is calculating the pattern of zerulan.dat.", this);
  what->setObjectName("Run_progress_text");
  elapsed_ = new QLabel(elapsed_text(0), this);
  elapsed_->setObjectName("Run_progress_elapsed");
  bar_ = new QProgressBar(this);
  bar_->setObjectName("Run_progress_bar");
  bar_->setRange(0, 0);  // busy until the engine reports how far it is
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(320);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("Run_progress_cancel");
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(what);
  column->addWidget(elapsed_);
  column->addWidget(bar_);
  column->addLayout(buttons);

  clock_.start();
  ticker_.setInterval(250);
  connect(&ticker_, &QTimer::timeout, this, &RunProgressDialog::show_elapsed);
  ticker_.start();
}

void RunProgressDialog::set_progress(double fraction) {
  if (!std::isfinite(fraction)) return;
  if (bar_->maximum() != kBarSteps) {
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(true);
  }
  bar_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps)));
}

void RunProgressDialog::show_elapsed() { elapsed_->setText(elapsed_text(clock_.elapsed())); }
