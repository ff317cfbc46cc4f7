// Temporary files for the platform layer's own use.
#pragma once

#include <cstddef>

// CreateTempName without the callers' path limit: the path may be up to
// |maxLength| characters. Released with FreeTempName.
char* ClaimTempFile(const char* dir, const char* prefix, const char* suffix, std::size_t maxLength);
