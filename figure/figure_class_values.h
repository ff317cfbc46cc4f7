// The class-wide creation values of the figure object: Height, Cast
// Reflections, Brightness, Fix Jitter and the random height switch and
// bounds, shared by every figure object. New objects take their parameters
// from them, the creation rollups edit them by index (the object's
// IParamArray side), an object whose editing or placement ends stores its
// parameters back into them, and a render reads Cast Reflections and Fix
// Jitter into them. The copies between a parameter block and these values go
// through the one parameter table (figure_params.h).
//
// Host user-interface thread only (the module's start-up aside).
#pragma once

#include "figure_params.h"
#include "iparamb.h"

// Which of the four block parameters a copy takes, one bit per block index.
using BlockParamSet = unsigned;
constexpr BlockParamSet BlockParamBit(int index) { return 1u << index; }
constexpr BlockParamSet kEveryBlockParam =
    BlockParamBit(kParamHeight) | BlockParamBit(kParamCastReflections) | BlockParamBit(kParamBrightness) |
    BlockParamBit(kParamFixJitter);
// What a render reads into the class-wide values.
constexpr BlockParamSet kRenderBlockParams = BlockParamBit(kParamCastReflections) | BlockParamBit(kParamFixJitter);

// Cast Reflections and Fix Jitter are set from the user settings when the
// module starts.
struct FigureClassValues {
  float height = 72.0f;
  int castReflections = 0;
  int brightness = 55;
  int fixJitter = 0;
  int randomHeight = 0;
  float randomBetween = 0.0f;
  float randomAnd = 0.0f;

  // The values by IParamArray index (kClass...). An index of the other type,
  // or one that names no value, changes nothing (a getter leaves |v|).
  void SetInt(int index, int v);
  void SetFloat(int index, float v);
  void GetInt(int index, int& v) const;
  void GetFloat(int index, float& v) const;

  // Reads the parameters |which| of |block| at |t| into these values.
  void TakeFromBlock(IParamBlock& block, TimeValue t, BlockParamSet which);
  // Sets every parameter of |block| at time 0 from these values.
  void SeedBlock(IParamBlock& block) const;
};
