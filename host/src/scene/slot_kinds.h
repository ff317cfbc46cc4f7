// What the reference slots of the host's scene classes take, for their
// AcceptsReference answers to the scene loader.
#pragma once

#include "ref.h"

// Whether |target| may stand in a slot that takes a T (named |what| for the
// loader's message): a T, or nothing when the slot may be empty.
template <typename T>
bool SlotTakes(RefTargetHandle target, bool mayBeEmpty, const char* what, CStr& expected) {
  if (target == nullptr ? mayBeEmpty : dynamic_cast<T*>(target) != nullptr) return true;
  expected = what;
  return false;
}
