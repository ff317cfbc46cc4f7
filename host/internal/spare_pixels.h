// The pixel memory that image storages let go of is kept for the next
// storages of the same size (up to a limit), so that loading one image after
// another does not fault new memory in each time.
#pragma once

// Frees the kept pixel memory: when the scene whose images it was kept for
// is let go of. A render keeps it, for the next render of the same scene.
void ReleaseSparePixels();
