// The responder's side that the dialog and message-box code uses.
#pragma once

#include <cstddef>

#include "platform/responder.h"

// The next scripted answer, or the default one (no changes, button 0) with
// *scripted false when the queue is empty.
ResponderAnswer TakeResponderAnswer(bool* scripted);

// Appends a record for a box or dialog being shown and returns its index;
// the record is filled in while the box is answered.
std::size_t BeginResponderRecord(const ResponderRecord& record);
ResponderRecord& ResponderRecordAt(std::size_t index);
