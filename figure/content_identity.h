// The content identity of a figure object: the content's two identity words
// in two application-data chunks of the object (class kFigureClassID, super
// class kFigureSuperClassID, sub-ids 0 and 1, four bytes each,
// little-endian), and the catalogue entry they find. The object remembers
// its content only this way, so it finds its OVL file wherever the file now
// lies on the map paths.
#pragma once

#include <cstdint>

#include "animatable.h"
#include "maxtypes.h"

class ContentCatalog;
struct ContentEntry;

constexpr Class_ID kFigureClassID(0x579B5C23, 0x36944617);
constexpr SClass_ID kFigureSuperClassID = GEOMOBJECT_CLASS_ID;  // 0x10

// Sub-ids of the two content identity chunks.
constexpr DWORD kContentId1Chunk = 0;
constexpr DWORD kContentId2Chunk = 1;

// Writes the content identity chunk |subId| of |object|: any chunk of that
// identity is removed first, then a new four-byte block is added.
void WriteContentIdChunk(Animatable* object, DWORD subId, std::uint32_t word);
// Reads it; false when the chunk is missing or shorter than four bytes.
bool ReadContentIdChunk(Animatable* object, DWORD subId, std::uint32_t* word);
// Whether |object| carries both chunks.
bool HasContentIdentity(Animatable* object);

// The entry of |catalog| that |object|'s chunks name, and where it is
// (either index pointer may be null); null when a chunk is missing, there is
// no catalogue, or the catalogue does not hold the content.
const ContentEntry* FindContentEntry(Animatable* object, const ContentCatalog* catalog, int* categoryIndex,
                                     int* entryIndex);
