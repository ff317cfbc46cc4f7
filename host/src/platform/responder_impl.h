// The responder's side that the dialog and message-box code uses.
#pragma once

#include <cstddef>

#include "platform/responder.h"

// The first queued answer for a box or dialog captioned |caption| (one with
// that caption or none), or the default one (no changes, button 0) with
// *scripted false when none is queued.
ResponderAnswer TakeResponderAnswer(const std::string& caption, bool* scripted);

// Appends a record for a box or dialog being shown and returns its index;
// the record is filled in while the box is answered.
std::size_t BeginResponderRecord(const ResponderRecord& record);
ResponderRecord& ResponderRecordAt(std::size_t index);
