// What the main window does for the windows it owns, so that those windows know these
// few services and not the main window itself.
#pragma once

#include "dataset.h"
#include "main_state.h"

class QByteArray;
class QString;

// The working folder's model, for the template window: settle unsaved editor text before
// the model is replaced, tell whether a model is kept with a fit, report, and run.
class ModelCommands {
 public:
  virtual bool settle_model_editor(const QString& what) = 0;
  virtual bool model_is_stored_with_a_fit(const QByteArray& model) const = 0;
  virtual void show_status(const QString& text) = 0;
  virtual void run_calculation() = 0;

 protected:
  ~ModelCommands() = default;
};

// The measured pattern and the plot, for the refine window.
class RefinementHost {
 public:
  virtual const MeasuredData& measured() const = 0;
  virtual double wavelength() const = 0;
  // The plot with `calculated` over the pattern while a refinement runs; an empty
  // dataset leaves the plot as it is.
  virtual void draw_refinement_preview(const Dataset& calculated) = 0;
  // Stores BASE.tra, .res and .dat of the working folder as the newest fit. False, after
  // telling the user, when they could not be stored.
  virtual bool add_refinement_fit(const QString& base) = 0;

 protected:
  ~RefinementHost() = default;
};
