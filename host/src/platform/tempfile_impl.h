// Temporary files for the platform layer's own use.
#pragma once

#include <cstddef>
#include <string>

// CreateTempName without the callers' path limit: the path may be up to
// |maxLength| characters. Released with FreeTempName. With |fd| given, the
// descriptor the file was created with (write-only, close-on-exec) is left
// open and handed over there, so the caller writes into the very file it
// claimed without opening the name again.
char* ClaimTempFile(const char* dir, const char* prefix, const char* suffix, std::size_t maxLength,
                    int* fd = nullptr);

// The directory GetDefaultTempDirectory answers when it finds TMPDIR naming
// a directory, without asking whether it does: TMPDIR without its trailing
// separators, or "/tmp" when TMPDIR is unset or empty.
std::string NamedTempDirectory();
