// The reference slots of a scene record pointed where a fuzz input says:
// for each slot one byte chooses a record of the scene (0 to count - 1),
// null, or an id no record has.
#pragma once

#include <nlohmann/json.hpp>

#include "fuzz_support.h"

namespace fuzz {

inline void RewireReferences(nlohmann::json& record, InputReader& in, int count) {
  for (nlohmann::json& slot : record.at("refs")) {
    const int choice = in.TakeByte() % (count + 2);
    if (choice < count) {
      slot = choice;
    } else if (choice == count) {
      slot = nullptr;
    } else {
      slot = count + 7;
    }
  }
}

}  // namespace fuzz
