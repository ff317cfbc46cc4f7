/*
 * Ties a figure object to its catalogue content through two 32-bit words in the object's
 * application data. The writer stores each word byte by byte, the reader rebuilds it, and both
 * lookups go through the reader. One word alone counts as no identity. Nothing is cached, so each
 * lookup reads the chunks afresh.
 */
#include "content_identity.h"

#include <cstdlib>

#include "content_catalog.h"
#include "texture_update.h"

// The texture update marks its blends with a chunk of this class; it cannot
// see the class itself, so the two are tied here.
static_assert(kBlendMarkClassID == kFigureClassID && kBlendMarkSuperClassID == kFigureSuperClassID);
static_assert(kBlendMarkChunk != kContentId1Chunk && kBlendMarkChunk != kContentId2Chunk);

void WriteContentIdChunk(Animatable* object, DWORD subId, std::uint32_t word) {
  if (object == nullptr) return;
  auto* data = static_cast<unsigned char*>(std::malloc(4));
  // Leaving before the removal keeps the old word when memory runs out.
  if (data == nullptr) return;
  // Lowest byte first, whatever the machine's own order: 0xBE7C0001 is stored as 01 00 7C BE.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(word >> (8 * i));
  object->RemoveAppDataChunk(kFigureClassID, kFigureSuperClassID, subId);
  // The object takes over the malloc block, so it is not freed here.
  object->AddAppDataChunk(kFigureClassID, kFigureSuperClassID, subId, 4, data);
}

bool ReadContentIdChunk(Animatable* object, DWORD subId, std::uint32_t* word) {
  AppDataChunk* chunk =
      object != nullptr ? object->GetAppDataChunk(kFigureClassID, kFigureSuperClassID, subId) : nullptr;
  if (chunk == nullptr || chunk->data == nullptr || chunk->length < 4) return false;
  const auto* b = static_cast<const unsigned char*>(chunk->data);
  *word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

bool HasContentIdentity(Animatable* object) {
  std::uint32_t word = 0;
  // Only presence counts; a stored word of zero is still an identity.
  return ReadContentIdChunk(object, kContentId1Chunk, &word) && ReadContentIdChunk(object, kContentId2Chunk, &word);
}

const ContentEntry* FindContentEntry(Animatable* object, const ContentCatalog* catalog, int* categoryIndex,
                                     int* entryIndex) {
  std::uint32_t id1 = 0;
  std::uint32_t id2 = 0;
  if (!ReadContentIdChunk(object, kContentId1Chunk, &id1) || !ReadContentIdChunk(object, kContentId2Chunk, &id2)) {
    return nullptr;
  }
  if (catalog == nullptr) return nullptr;
  const ContentLocation at = catalog->FindByContentId(id1, id2);
  // A miss returns before the index pointers are written, so the caller's values stay as they
  // were.
  if (!at.found()) return nullptr;
  if (categoryIndex != nullptr) *categoryIndex = at.categoryIndex;
  if (entryIndex != nullptr) *entryIndex = at.entryIndex;
  return catalog->EntryAt(at.categoryIndex, at.entryIndex);
}
