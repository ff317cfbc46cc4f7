// The OVL format readers (ovl_format.h) over any bytes as the file: every
// reader the plug-ins and the tools call, by name and on an open stream, and
// the promises they make about what they hand back.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ovl_format.h"

namespace {

// The image indexes worth asking for: the ends of a table, the plain-name
// image, and what the header's angleCount makes of them.
std::vector<int> IndexesToTry(const OvlHeader& header) {
  // INT_MAX and -1 press on the index arithmetic: INT_MAX times the 8 bytes of an entry does not
  // fit in 32 bits, and -1 turns into a huge value once taken as unsigned.
  std::vector<int> indexes = {0, 1, kPlainNameImageIndex - 1, kPlainNameImageIndex, kPlainNameImageIndex + 1,
                              999, INT_MAX, -1};
  // Only a positive count has a last entry: 36 adds 35, the last one claimed, and 36, the first
  // one past it.
  if (header.angleCount > 0) {
    indexes.push_back(header.angleCount - 1);
    indexes.push_back(header.angleCount);
  }
  return indexes;
}

// Searches the field's fixed width rather than calling strlen, so a missing terminator is found
// without reading beyond the field.
bool Terminated(const char* field) { return std::memchr(field, '\0', kOvlTextFieldSize) != nullptr; }

void CheckTexts(const OvlTextLines& lines) {
  // This check has to come before the lengths: strlen below stops only at a terminator.
  FUZZ_CHECK(Terminated(lines.contentType) && Terminated(lines.name) && Terminated(lines.objectName),
             "every text line is terminated within its field");
  FUZZ_CHECK(std::strlen(lines.contentType) <= kOvlMaxTextLength && std::strlen(lines.name) <= kOvlMaxTextLength &&
                 std::strlen(lines.objectName) <= kOvlMaxTextLength,
             "a text line holds at most 49 characters");
}

void ReadByName(const char* path, std::int64_t fileSize) {
  const bool accepted = IsOvlContentFile(path);

  OvlHeader header;
  std::string error;
  const bool haveHeader = ReadOvlHeader(path, &header, &error);
  // Length alone decides here: 87 bytes are refused and 88 are read whatever they hold. The
  // version and kind are judged separately.
  FUZZ_CHECK(haveHeader == (fileSize >= static_cast<std::int64_t>(kOvlHeaderSize)),
             "the header reads exactly when the file holds 88 bytes");
  FUZZ_CHECK(haveHeader || !error.empty(), "a refused header says why");
  if (haveHeader) {
    FUZZ_CHECK(accepted == IsAcceptedOvlHeader(header.version, header.kind),
               "the content test agrees with the header's words");
  }

  OvlTextLines lines;
  // The result is ignored on purpose: the lines must be terminated even when the file ends before
  // or inside them.
  ReadOvlTextLines(path, &lines);
  CheckTexts(lines);

  // Fresh structs, so nothing the readers above filled in can pass for this reader's work.
  OvlHeader catalog;
  OvlTextLines catalogLines;
  FUZZ_CHECK(ReadOvlCatalogEntry(path, &catalog, &catalogLines) == accepted,
             "the catalogue accepts what the content test accepts");
  CheckTexts(catalogLines);

  IconMesh mesh;
  // Drops any message left by the header read, so the check on a refused mesh sees only what this
  // reader wrote.
  error.clear();
  if (ReadIconMeshBlock(path, &mesh, &error)) {
    for (const IconFace& f : mesh.faces) {
      FUZZ_CHECK(f.a < mesh.points.size() && f.b < mesh.points.size() && f.c < mesh.points.size(),
                 "an accepted mesh names only its own vertices");
    }
  } else {
    FUZZ_CHECK(mesh.points.empty() && mesh.faces.empty(), "a refused mesh is left empty");
    FUZZ_CHECK(!error.empty(), "a refused mesh says why");
  }

  std::vector<std::uint8_t> preview(kPreviewBlockSize, 0xAB);
  FUZZ_CHECK(ReadPreviewBlock(path, preview.data(), &error) != PreviewRead::kNoFile, "an existing file opens");
}

// Nothing rewinds the stream between these calls, so each reader has to find its place from
// wherever the previous one stopped.
void ReadOnStream(std::FILE* file, std::int64_t fileSize) {
  FUZZ_CHECK(OvlFileSize(file) == fileSize, "the stream's size is the file's");
  const bool accepted = IsOvlContentFile(file);
  OvlHeader catalog;
  FUZZ_CHECK(ReadOvlCatalogHeader(file, &catalog) == accepted, "the catalogue header applies the content test");
  OvlTextLines lines;
  ReadOvlTextLines(file, &lines);
  CheckTexts(lines);

  OvlHeader header;
  if (!ReadOvlHeader(file, &header)) return;
  for (ImageSet set : {ImageSet::kColor, ImageSet::kAlpha}) {
    for (int index : IndexesToTry(header)) {
      std::uint64_t entry = 0;
      std::string error;
      // Read before locating, because this call moves the stream too and would spoil the position
      // checked after LocateImage.
      const bool haveEntry = ReadImageTableEntry(file, set, index, &entry, &error);
      FUZZ_CHECK(haveEntry || !error.empty(), "a refused table entry says why");
      // The implication runs one way: an entry may be readable and still point outside the file,
      // and then locating must fail. In a file of 100 bytes, offset 99 can be located and 100
      // cannot.
      if (LocateImage(file, set, index)) {
        FUZZ_CHECK(haveEntry, "a located image has a table entry");
        FUZZ_CHECK(entry < static_cast<std::uint64_t>(fileSize), "a located datastream lies inside the file");
        FUZZ_CHECK(std::ftell(file) == static_cast<long>(entry), "the stream is left at the datastream");
      }
    }
    // The table as the tools read it: as many entries as angleCount claims,
    // taken as the unsigned count a tool would pass, and the plain-name count.
    const std::uint64_t tableOffset = set == ImageSet::kColor ? header.colorTableOffset : header.alphaTableOffset;
    // An angleCount of -1 becomes 4294967295 entries, about 32 GiB of table, which a smaller file
    // must see refused.
    for (std::uint32_t count : {static_cast<std::uint32_t>(header.angleCount),
                                static_cast<std::uint32_t>(kPlainNameImageIndex + 1)}) {
      std::vector<std::uint64_t> table;
      std::string error;
      if (ReadImageIndexTable(file, tableOffset, count, &table, &error)) {
        FUZZ_CHECK(table.size() == count, "a table read whole has every entry");
        // The product is taken in 64 bits; in 32 bits a count of 536870912 times 8 would wrap to 0
        // and pass.
        FUZZ_CHECK(8 * std::uint64_t{count} <= static_cast<std::uint64_t>(fileSize), "a table read lies in the file");
      } else {
        FUZZ_CHECK(table.empty() && !error.empty(), "a refused table is empty and says why");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("content.ovl");
  fuzz::WriteScratchFile(path, data, size);
  const std::int64_t fileSize = static_cast<std::int64_t>(size);
  // Counted after the scratch file is written and before this function opens its own stream, so a
  // difference can only come from the readers called by path.
  const int descriptors = fuzz::OpenDescriptorCount();
  ReadByName(path.c_str(), fileSize);
  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a reader that takes a path leaves no file open");
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    ReadOnStream(file, fileSize);
    std::fclose(file);
  }
  return 0;
}
