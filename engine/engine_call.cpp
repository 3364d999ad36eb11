// The engine as a call: GlobalModel's readers on a string stream, the calculation on a
// run state kept between calls, the results taken from memory.
#include "engine_call.h"

#include <sstream>

#include "work_estimate.h"
#include "engine_main.h"
#include "run_state.h"

namespace zerulan {

EngineCall::EngineCall(int threads) : state_(std::make_unique<RunState>()) {
  state_->threads = threads;
}

EngineCall::~EngineCall() = default;

CalculatedPattern EngineCall::compute(const std::string& model_text, RodIntensities* rods) {
  // A fresh model each time: the readers and the calculation keep state of one run.
  GlobalModel model(*state_);
  std::istringstream in(model_text);
  std::ostringstream report;
  std::ostringstream tra;
  model.FICHIER_ENTREE = &in;
  model.FICHIER_SORTIE = &report;
  model.FICHIER_TRA = &tra;
  model.READ_LAYERS();
  model.READ_STACKING();
  model.READ_RECIP_SPACE();
  model.READ_POWDER_INPUT();
  if (refuse_unusual_work_) {
    const WorkEstimate work = estimate_work(model);
    if (far_beyond_normal(work))
      throw ModelError("the model needs " + describe_work(work) +
                       " for one calculation, and a refinement calculates it hundreds of times "
                       "(--allow-long-models to refine it all the same)");
  }
  model.FICHIER_ENTREE = nullptr;
  model.CALC_ROD();
  model.CALC_POWDER();
  report_ = report.str();
  CalculatedPattern out;
  const auto n = static_cast<std::size_t>(model.NB_VALUES_POW > 0 ? model.NB_VALUES_POW : 0);
  out.s.resize(n);
  out.intensity.assign(model.POWDER_INT.begin(), model.POWDER_INT.begin() + static_cast<long>(n));
  for (std::size_t i = 0; i < n; ++i)
    out.s[i] = static_cast<double>(i) * model.STEP_POW_S + model.START_POW_S;
  out.pattern_text = tra.str();
  if (rods) {
    const auto nr = static_cast<std::size_t>(model.NB_RODS > 0 ? model.NB_RODS : 0);
    const auto nv = static_cast<std::size_t>(model.NB_VALUES_RODS > 0 ? model.NB_VALUES_RODS : 0);
    rods->h.assign(model.H_ROD.begin(), model.H_ROD.begin() + static_cast<long>(nr));
    rods->k.assign(model.K_ROD.begin(), model.K_ROD.begin() + static_cast<long>(nr));
    rods->z.resize(nv);
    for (std::size_t j = 0; j < nv; ++j)
      rods->z[j] = static_cast<double>(j) * model.STEP_Z + model.START_Z;
    rods->intensity.clear();
    rods->intensity.reserve(nr * nv);
    for (std::size_t i = 0; i < nr; ++i)
      rods->intensity.insert(rods->intensity.end(), model.INT_ROD[i].begin(),
                             model.INT_ROD[i].begin() + static_cast<long>(nv));
  }
  return out;
}

}  // namespace zerulan
