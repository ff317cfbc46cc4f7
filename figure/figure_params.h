// The figure object's parameter block, declared once: the table below yields
// the block descriptors of both versions, the names and dimensions the host
// shows, the descriptors of the "Parameters" rollup, and the copies between
// the block and the class-wide creation values (figure_class_values.h). The
// "Randomize" rollup's descriptors are bound to the class-wide values
// instead and are listed beside them.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "iparamb.h"
#include "iparamm.h"
#include "ambrel_resource_ids.h"

// Block indexes.
constexpr int kParamHeight = 0;
constexpr int kParamCastReflections = 1;
constexpr int kParamBrightness = 2;
constexpr int kParamFixJitter = 3;

// Indexes of the class-wide values on the IParamArray side: the four block
// parameters, then the random height switch and bounds.
constexpr int kClassHeight = 0;           // float
constexpr int kClassCastReflections = 1;  // int
constexpr int kClassBrightness = 2;       // int
constexpr int kClassFixJitter = 3;        // int
constexpr int kClassRandomHeight = 6;     // int, 0 or 1
constexpr int kClassRandomBetween = 7;    // float
constexpr int kClassRandomAnd = 8;        // float

// Block versions: version 1 (older scenes) lacks Fix Jitter.
constexpr DWORD kOldBlockVersion = 1;
constexpr DWORD kBlockVersion = 2;

// One parameter of the block, with the control that edits it.
struct FigureParam {
  UINT nameString;  // string table entry of the name the host shows
  ParamType type;
  BOOL animatable;
  DWORD id;             // the same in both versions
  DWORD sinceVersion;   // the first block version that has it
  ControlType control;  // TYPE_SPINNER or TYPE_SINGLECHECKBOX
  EditSpinnerType spinType;
  int idEdit;  // the edit field, or the check box
  int idSpin;
  float low, high;
  int classValue;  // the class-wide value it is copied to and from
};

constexpr std::array<FigureParam, 4> kFigureParams = {{
    {IDS_PARAM_HEIGHT, TYPE_FLOAT, TRUE, 0, 1, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_HEIGHT_EDIT, IDC_HEIGHT_SPIN, 0.0f,
     1.0e30f, kClassHeight},
    {IDS_PARAM_CAST_REFLECTIONS, TYPE_INT, FALSE, 1, 1, TYPE_SINGLECHECKBOX, EDITTYPE_INT, IDC_CAST_REFLECTIONS, 0, 0, 0,
     kClassCastReflections},
    {IDS_PARAM_BRIGHTNESS, TYPE_INT, TRUE, 2, 1, TYPE_SPINNER, EDITTYPE_INT, IDC_BRIGHTNESS_EDIT, IDC_BRIGHTNESS_SPIN,
     0.0f, 100.0f, kClassBrightness},
    {IDS_PARAM_FIX_JITTER, TYPE_INT, FALSE, 3, 2, TYPE_SINGLECHECKBOX, EDITTYPE_INT, IDC_FIX_JITTER, 0, 0, 0, kClassFixJitter},
}};

// How many parameters block |version| has.
constexpr int FigureParamCount(DWORD version) {
  int n = 0;
  for (const FigureParam& p : kFigureParams) n += p.sinceVersion <= version ? 1 : 0;
  return n;
}

// The descriptors of block |version|, in index order. Parameters are added
// at the end of the table, so an older version is a prefix of the newer.
template <std::size_t N>
constexpr std::array<ParamBlockDescID, N> FigureBlockDescriptors(DWORD version) {
  std::array<ParamBlockDescID, N> out{};
  std::size_t k = 0;
  for (const FigureParam& p : kFigureParams) {
    if (p.sinceVersion <= version && k < N) out[k++] = ParamBlockDescID{p.type, nullptr, p.animatable, p.id};
  }
  return out;
}

// The version records the object creates and converts its block with.
// Non-const because the host's interfaces take them so; never changed.
ParamVersionDesc* FigureOldBlockVersions();  // one record: version 1
constexpr int kFigureOldBlockVersionCount = 1;
ParamVersionDesc* FigureCurrentBlockVersion();  // version 2

// The descriptors of the "Parameters" rollup (bound to the block) and of the
// "Randomize" rollup (bound to the class-wide values), which the module's
// start-up builds and the rollups are opened with.
struct RollupDescriptors {
  std::vector<ParamUIDesc> parameters;
  std::vector<ParamUIDesc> randomize;

  // Fills both afresh: the "Randomize" rollup's first, then the
  // "Parameters" rollup's from the table.
  void Build();
};
