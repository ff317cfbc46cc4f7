// The figure object's content identity as the host keeps it, written and
// read from outside the module: app data chunks of class (0x579B5C23,
// 0x36944617), super class 0x10, sub-id 0 (first word) or 1 (second), four
// bytes little-endian. For tests and benchmarks that link the host.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "animatable.h"

namespace ovltest {

inline void PutContentId(Animatable* a, DWORD subId, std::uint32_t word) {
  auto* data = static_cast<unsigned char*>(std::malloc(4));
  for (int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(word >> (8 * i));
  a->AddAppDataChunk(Class_ID(0x579B5C23, 0x36944617), 0x10, subId, 4, data);
}

inline bool GetContentId(Animatable* a, DWORD subId, std::uint32_t* word) {
  AppDataChunk* c = a->GetAppDataChunk(Class_ID(0x579B5C23, 0x36944617), 0x10, subId);
  if (c == nullptr || c->length != 4) return false;
  const auto* b = static_cast<const unsigned char*>(c->data);
  *word = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

}  // namespace ovltest
