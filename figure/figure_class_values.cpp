/*
 * Moves the class-wide values to and from parameter blocks, using the kFigureParams table to pair
 * each block parameter with a class value. An entry's position in the table is its block index,
 * and its type selects the float or the int accessors. Both copies go through those accessors, so
 * an index they do not know passes silently.
 */
#include "figure_class_values.h"

#include "interval.h"

void FigureClassValues::SetInt(int index, int v) {
  switch (index) {
    case kClassCastReflections: castReflections = v; break;
    case kClassBrightness: brightness = v; break;
    case kClassFixJitter: fixJitter = v; break;
    case kClassRandomHeight: randomHeight = v; break;
    default: break;
  }
}

void FigureClassValues::SetFloat(int index, float v) {
  switch (index) {
    case kClassHeight: height = v; break;
    case kClassRandomBetween: randomBetween = v; break;
    case kClassRandomAnd: randomAnd = v; break;
    default: break;
  }
}

void FigureClassValues::GetInt(int index, int& v) const {
  switch (index) {
    case kClassCastReflections: v = castReflections; break;
    case kClassBrightness: v = brightness; break;
    case kClassFixJitter: v = fixJitter; break;
    case kClassRandomHeight: v = randomHeight; break;
    default: break;
  }
}

void FigureClassValues::GetFloat(int index, float& v) const {
  switch (index) {
    case kClassHeight: v = height; break;
    case kClassRandomBetween: v = randomBetween; break;
    case kClassRandomAnd: v = randomAnd; break;
    default: break;
  }
}

void FigureClassValues::TakeFromBlock(IParamBlock& block, TimeValue t, BlockParamSet which) {
  for (std::size_t i = 0; i < kFigureParams.size(); ++i) {
    const FigureParam& p = kFigureParams[i];
    const int index = static_cast<int>(i);
    // With kRenderBlockParams only Cast Reflections and Fix Jitter pass, so a render leaves the
    // shared Height and Brightness alone.
    if ((which & BlockParamBit(index)) == 0) continue;
    if (p.type == TYPE_FLOAT) {
      float v = 0.0f;
      // Starting from the present class value means that a GetValue which writes nothing leaves
      // that value unchanged.
      GetFloat(p.classValue, v);
      block.GetValue(index, t, v, FOREVER);
      SetFloat(p.classValue, v);
    } else {
      int v = 0;
      GetInt(p.classValue, v);
      block.GetValue(index, t, v, FOREVER);
      SetInt(p.classValue, v);
    }
  }
}

void FigureClassValues::SeedBlock(IParamBlock& block) const {
  for (std::size_t i = 0; i < kFigureParams.size(); ++i) {
    const FigureParam& p = kFigureParams[i];
    const int index = static_cast<int>(i);
    if (p.type == TYPE_FLOAT) {
      // This zero reaches the block if classValue names no float, because the getter then leaves v
      // untouched.
      float v = 0.0f;
      GetFloat(p.classValue, v);
      block.SetValue(index, 0, v);
    } else {
      int v = 0;
      GetInt(p.classValue, v);
      block.SetValue(index, 0, v);
    }
  }
}
