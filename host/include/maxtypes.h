// The host's basic value types shared by every header of the SDK surface:
// class and super-class identities, time.
#pragma once

#include <cstdint>

#include "platform/types.h"

using SClass_ID = ULONG;

// A class identity: two 32-bit words.
class Class_ID {
 public:
  constexpr Class_ID() noexcept = default;
  constexpr Class_ID(ULONG a, ULONG b) noexcept : a_(a), b_(b) {}
  constexpr ULONG PartA() const noexcept { return a_; }
  constexpr ULONG PartB() const noexcept { return b_; }
  constexpr bool operator==(const Class_ID& o) const noexcept { return a_ == o.a_ && b_ == o.b_; }
  constexpr bool operator!=(const Class_ID& o) const noexcept { return !(*this == o); }
  constexpr bool operator<(const Class_ID& o) const noexcept {
    return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_);
  }

 private:
  ULONG a_ = 0xFFFFFFFF;
  ULONG b_ = 0xFFFFFFFF;
};

// Super classes.
constexpr SClass_ID BASENODE_CLASS_ID = 0x1;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
constexpr SClass_ID BMM_IO_CLASS_ID = 0xB30;
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x900;
constexpr SClass_ID PARAMETER_BLOCK_CLASS_ID = 0x8;

// Classes the host itself provides.
constexpr Class_ID MULTI_MTL_CLASS_ID(0x200, 0);
constexpr Class_ID DEFAULT_STDMAT_CLASS_ID(0x2, 0);
constexpr Class_ID MIX_TEX_CLASS_ID(0x230, 0);
constexpr Class_ID BITMAP_TEX_CLASS_ID(0x240, 0);

// The material index of a mesh face.
using MtlID = WORD;

// Time in ticks, 4800 a second.
using TimeValue = int;
constexpr int TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = static_cast<TimeValue>(0x80000000);
constexpr TimeValue TIME_PosInfinity = 0x7fffffff;

// The version a module's LibVersion answers: host release 2000 in the upper
// 16 bits, interface number 5 in bits 8 to 15.
constexpr ULONG kHostApiVersion = 0x07D00500;
