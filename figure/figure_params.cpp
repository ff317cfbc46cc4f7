/*
 * Turns the constexpr parameter table into the records the host works with. The block descriptors
 * and version records are static data; the rollup descriptors are filled into the module's vectors
 * when Build runs.
 */
#include "figure_params.h"

namespace {

// Counts by sinceVersion: the table's 1, 1, 1, 2 give 3 for version 1 and 4 for version 2. A
// parameter added without a new block version stops the build here.
static_assert(FigureParamCount(kOldBlockVersion) == 3 && FigureParamCount(kBlockVersion) == 4,
              "version 1 has three parameters, version 2 four");

// Constant-initialised: the records hold before any code of the module runs.
std::array<ParamBlockDescID, FigureParamCount(kOldBlockVersion)> gOldDescriptors =
    FigureBlockDescriptors<FigureParamCount(kOldBlockVersion)>(kOldBlockVersion);
std::array<ParamBlockDescID, FigureParamCount(kBlockVersion)> gDescriptors =
    FigureBlockDescriptors<FigureParamCount(kBlockVersion)>(kBlockVersion);

// The version records keep raw pointers into the arrays above, which therefore need static
// storage.
ParamVersionDesc gOldVersions[kFigureOldBlockVersionCount] = {
    ParamVersionDesc(gOldDescriptors.data(), static_cast<int>(gOldDescriptors.size()), kOldBlockVersion)};
ParamVersionDesc gCurrentVersion(gDescriptors.data(), static_cast<int>(gDescriptors.size()), kBlockVersion);

// A spinner needs two control ids and a range, such as 0 to 100 for Brightness; a check box needs
// only its own id.
ParamUIDesc RollupDescriptor(int index, const FigureParam& p) {
  if (p.control == TYPE_SPINNER) {
    return ParamUIDesc(index, p.spinType, p.idEdit, p.idSpin, p.low, p.high, SPIN_AUTOSCALE, defaultDim);
  }
  return ParamUIDesc(index, p.control, p.idEdit);
}

}  // namespace

ParamVersionDesc* FigureOldBlockVersions() { return gOldVersions; }
ParamVersionDesc* FigureCurrentBlockVersion() { return &gCurrentVersion; }

void RollupDescriptors::Build() {
  // Clearing first keeps a repeated call from doubling the entries.
  randomize.clear();
  randomize.emplace_back(kClassRandomHeight, TYPE_SINGLECHECKBOX, IDC_RANDOM_HEIGHT);
  randomize.emplace_back(kClassRandomBetween, EDITTYPE_UNIVERSE, IDC_BETWEEN_EDIT, IDC_BETWEEN_SPIN, 0.0f, 1.0e30f,
                         SPIN_AUTOSCALE, defaultDim);
  randomize.emplace_back(kClassRandomAnd, EDITTYPE_UNIVERSE, IDC_AND_EDIT, IDC_AND_SPIN, 0.0f, 1.0e30f,
                         SPIN_AUTOSCALE, defaultDim);
  parameters.clear();
  for (std::size_t i = 0; i < kFigureParams.size(); ++i) {
    // The table position becomes the block index the control edits, so the table order must match
    // kParamHeight to kParamFixJitter.
    parameters.push_back(RollupDescriptor(static_cast<int>(i), kFigureParams[i]));
  }
}
