// Temporary files for the platform layer's own use.
#pragma once

#include <cstddef>

// CreateTempName without the callers' path limit: the path may be up to
// |maxLength| characters. Released with FreeTempName. With |fd| given, the
// descriptor the file was created with (write-only, close-on-exec) is left
// open and handed over there, so the caller writes into the very file it
// claimed without opening the name again.
char* ClaimTempFile(const char* dir, const char* prefix, const char* suffix, std::size_t maxLength,
                    int* fd = nullptr);
