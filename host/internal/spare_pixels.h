// The pixel memory that image storages let go of is kept for the next
// storages of the same size (up to a limit), so that loading one image after
// another does not fault new memory in each time.
#pragma once

// Frees the kept pixel memory: after a render, whose images of one size
// came and went many times over.
void ReleaseSparePixels();
