/*
 * Decodes the binary layout of an OVL content file: a header of little-endian fields, a few text
 * lines, an icon mesh, a preview block and two tables of image offsets. The 64-bit offsets in the
 * header lead to the other binary blocks, so a reader fetches the offset first and then goes to
 * the place it names. Finding an image takes two hops, from header field to table entry to
 * datastream, and ends with the stream standing on the image data. Functions given a path open the
 * file themselves, while those given a stream share its position with the caller. Failure is
 * reported by the return value, with optional text through an error pointer that may be null.
 */
#include "ovl_format.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/file_io.h"

namespace {

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// alignment of |p| matters: 58 00 00 00 (hex) gives 88. Each byte is widened to 32 bits before its
// shift, because a plain byte would be promoted to int and a top byte of 128 or more would then
// reach the sign bit.
std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint64_t LoadU64(const std::uint8_t* p) {
  return std::uint64_t{LoadU32(p)} | std::uint64_t{LoadU32(p + 4)} << 32;
}

std::int32_t LoadI32(const std::uint8_t* p) {
  const std::uint32_t bits = LoadU32(p);
  std::int32_t value;
  // Copying the bits keeps the two's complement pattern without a narrowing conversion: FF FF FF
  // FF gives -1.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double LoadF64(const std::uint8_t* p) {
  const std::uint64_t bits = LoadU64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string CannotOpen(const char* path) {
  return std::string("cannot open ") + (path ? path : "(no name)");
}

// Reads exactly |size| bytes at |offset|; false on a short read.
bool ReadAt(std::FILE* file, std::uint64_t offset, void* out, std::size_t size) {
  // With an item size of 1, fread returns a byte count, so it can be compared directly with
  // |size|.
  return SeekOvlFile(file, offset) && std::fread(out, 1, size, file) == size;
}

// How a file's fields are read: through its stream, which moves the
// stream's position, or by positioned reads of its descriptor, which leave
// it where it is and take one call a field instead of a seek and a read.
enum class FieldReads { kStream, kPositioned };

// Reads one little-endian 64-bit field; |*out| is left untouched on failure. A stream without a
// descriptor falls back to seek and read even when a positioned read is asked for, and only then
// does that mode move the stream.
bool ReadU64At(std::FILE* file, std::uint64_t offset, std::uint64_t* out, FieldReads how = FieldReads::kStream) {
  std::uint8_t bytes[8];
  const int fd = how == FieldReads::kPositioned ? ::fileno(file) : -1;
  if (fd >= 0) {
    // The offset comes from the file and may hold any 64-bit value. This keeps the whole field
    // within the range of off_t, so the cast to a signed offset below cannot turn negative.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - sizeof bytes) return false;
    if (ReadDescriptor(fd, bytes, sizeof bytes, static_cast<std::int64_t>(offset)) != sizeof bytes) return false;
  } else if (!ReadAt(file, offset, bytes, sizeof bytes)) {
    return false;
  }
  *out = LoadU64(bytes);
  return true;
}

// Picks the header field that holds the set's table offset. Any value other than kAlpha means the
// colour table, and SetName follows the same rule so that messages match the table read.
std::uint64_t TableField(ImageSet set) {
  return set == ImageSet::kAlpha ? kAlphaTableOffsetField : kColorTableOffsetField;
}

const char* SetName(ImageSet set) { return set == ImageSet::kAlpha ? "alpha" : "colour"; }

}  // namespace

// |b| must hold the full header, kOvlHeaderSize bytes. Nothing is validated here: version, kind,
// counts and offsets are passed on as stored.
OvlHeader DecodeOvlHeader(const std::uint8_t* b) {
  OvlHeader h;
  h.version = LoadU32(b + 0);
  h.kind = LoadU32(b + 4);
  h.contentId1 = LoadU32(b + 8);
  h.contentId2 = LoadU32(b + 12);
  h.width = LoadF64(b + 16);
  h.height = LoadF64(b + 24);
  h.randomHeightMin = LoadF64(b + 32);
  h.randomHeightMax = LoadF64(b + 40);
  h.angleCount = LoadI32(b + 48);
  h.brightness = LoadI32(b + 52);
  h.meshOffset = LoadU64(b + kMeshOffsetField);
  h.previewOffset = LoadU64(b + kPreviewOffsetField);
  h.colorTableOffset = LoadU64(b + kColorTableOffsetField);
  h.alphaTableOffset = LoadU64(b + kAlphaTableOffsetField);
  return h;
}

bool IsAcceptedOvlHeader(std::uint32_t version, std::uint32_t kind) {
  return version == kOvlVersion && (kind == 1 || kind == 3);
}

std::int64_t OvlFileSize(std::FILE* file) {
  // A regular file's size comes from its status, which costs one call and
  // leaves the stream's position and buffer alone; seeking to the end makes
  // the C library read the file's last block as well.
  return FileSize(file);
}

bool SeekOvlFile(std::FILE* file, std::uint64_t offset) { return SeekFile(file, offset); }

// Needs just the first two words, version and kind, so a file of 8 bytes can pass. The stream is
// left after them.
bool IsOvlContentFile(std::FILE* file) {
  std::uint8_t words[8];
  if (!ReadAt(file, 0, words, sizeof words)) return false;
  return IsAcceptedOvlHeader(LoadU32(words), LoadU32(words + 4));
}

bool IsOvlContentFile(const char* path) {
  const FileHandle file = OpenRegularFileHandle(path);
  return file.get() && IsOvlContentFile(file.get());
}

// Demands the complete header but does not check version or kind; a caller that cares has to ask
// IsAcceptedOvlHeader. |*out| changes only on success.
bool ReadOvlHeader(std::FILE* file, OvlHeader* out, std::string* error) {
  std::uint8_t bytes[kOvlHeaderSize];
  if (!ReadAt(file, 0, bytes, sizeof bytes)) {
    SetError(error, "file too short for the 88-byte header");
    return false;
  }
  *out = DecodeOvlHeader(bytes);
  return true;
}

bool ReadOvlHeader(const char* path, OvlHeader* out, std::string* error) {
  const FileHandle file = OpenRegularFileHandle(path);
  if (!file.get()) {
    SetError(error, CannotOpen(path));
    return false;
  }
  return ReadOvlHeader(file.get(), out, error);
}

bool ReadOvlCatalogHeader(std::FILE* file, OvlHeader* out) {
  // Only the words up to offset 55 belong to the catalogue; bytes the file
  // does not hold stay 0, as a short file's values read.
  std::uint8_t bytes[kOvlHeaderSize] = {};
  std::size_t got = 0;
  if (SeekOvlFile(file, 0)) got = std::fread(bytes, 1, kMeshOffsetField, file);
  *out = DecodeOvlHeader(bytes);
  // Version and kind must really come from the file, hence the 8 bytes. |*out| is filled even when
  // the result is false, and its four block offsets are always 0 because those bytes are not read.
  return got >= 8 && IsAcceptedOvlHeader(out->version, out->kind);
}

// Reads from the current position up to and including a newline, at most |room| characters.
// Returns the number consumed, which is 0 at the end of the file; |out| needs space for at least
// one character even then.
int ReadOvlTextLine(std::FILE* file, int room, char* out) {
  // Character by character rather than fgets, so that a byte 0 inside a line
  // cannot hide where the line's last character is.
  int count = 0;
  while (count < room) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    out[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // The terminator replaces the last character read, whether or not it is a newline. "abc\n"
  // becomes "abc" with a count of 4. With a room of 4, "abcdef\n" also becomes "abc": the d is
  // consumed and lost, and the next call starts at e.
  out[count > 0 ? count - 1 : 0] = '\0';
  return count;
}

bool ReadOvlTextLines(std::FILE* file, OvlTextLines* out) {
  *out = OvlTextLines{};
  char skipped[kOvlSkippedLineRoom + 1];
  if (!SeekOvlFile(file, kOvlTextOffset)) return false;
  ReadOvlTextLine(file, kOvlTextLineRoom, out->contentType);
  // The entry's own pass starts again at line 1 and steps over it with the
  // wider room, so a long content type does not shift the name.
  if (!SeekOvlFile(file, kOvlTextOffset)) return false;
  ReadOvlTextLine(file, kOvlSkippedLineRoom, skipped);
  ReadOvlTextLine(file, kOvlTextLineRoom, out->name);
  ReadOvlTextLine(file, kOvlSkippedLineRoom, skipped);
  ReadOvlTextLine(file, kOvlTextLineRoom, out->objectName);
  return true;
}

bool ReadOvlTextLines(const char* path, OvlTextLines* out) {
  const FileHandle file = OpenRegularFileHandle(path);
  if (!file.get()) {
    *out = OvlTextLines{};
    return false;
  }
  return ReadOvlTextLines(file.get(), out);
}

// Opens the file once for both parts. The text is read only after the header is accepted, so
// |*lines| stays empty for a file of another kind, while |*header| may then still hold the
// rejected values.
bool ReadOvlCatalogEntry(const char* path, OvlHeader* header, OvlTextLines* lines) {
  *header = OvlHeader{};
  *lines = OvlTextLines{};
  const FileHandle file = OpenRegularFileHandle(path);
  if (!file.get()) return false;
  if (!ReadOvlCatalogHeader(file.get(), header)) return false;
  return ReadOvlTextLines(file.get(), lines);
}

// Validates sizes before allocating, and builds the mesh in a local that is moved to |*out| at the
// very end, so a failure at any step leaves |*out| empty.
bool ReadIconMeshBlock(const char* path, IconMesh* out, std::string* error) {
  *out = IconMesh{};
  const FileHandle opened = OpenRegularFileHandle(path);
  std::FILE* file = opened.get();
  if (!file) {
    SetError(error, CannotOpen(path));
    return false;
  }
  const std::int64_t fileSize = OvlFileSize(file);
  std::uint64_t meshOffset = 0;
  if (fileSize < 0 || !ReadU64At(file, kMeshOffsetField, &meshOffset)) {
    SetError(error, "file too short for meshOffset");
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(fileSize);
  // The first test must come before the subtraction: with size 100 and meshOffset 120 the unsigned
  // difference would wrap to a huge number and pass.
  if (meshOffset > size || size - meshOffset < kIconMeshFixedSize) {
    SetError(error, "icon mesh block at " + std::to_string(meshOffset) +
                        " lies past the end of the file (" + std::to_string(size) + " bytes)");
    return false;
  }
  std::uint8_t fixed[kIconMeshFixedSize];
  if (!ReadAt(file, meshOffset, fixed, sizeof fixed)) {
    SetError(error, "short read of the icon mesh block at " + std::to_string(meshOffset));
    return false;
  }
  const std::int32_t pointCount = LoadI32(fixed);
  const std::int32_t faceCount = LoadI32(fixed + 4);
  const double scale = LoadF64(fixed + 8);
  // One point is the minimum because the last point record carries the centre offset, not a
  // vertex. It also keeps pointCount - 1 below from wrapping.
  if (pointCount < 1 || faceCount < 0) {
    SetError(error, "icon mesh pointCount " + std::to_string(pointCount) + " and faceCount " +
                        std::to_string(faceCount) +
                        " are not valid (pointCount at least 1, faceCount at least 0)");
    return false;
  }
  // Both counts are below 2^31, so the sum cannot overflow 64 bits.
  const std::uint64_t needed =
      (std::uint64_t(pointCount) + std::uint64_t(faceCount)) * kIconMeshRecordSize;
  // The subtraction cannot wrap, since the check on meshOffset already proved that the fixed part
  // fits. Passing this test also bounds the record buffer by the size of the file, whatever the
  // counts claim.
  if (needed > size - meshOffset - kIconMeshFixedSize) {
    SetError(error, "icon mesh of " + std::to_string(pointCount) + " points and " +
                        std::to_string(faceCount) + " faces needs " + std::to_string(needed) +
                        " bytes, the file holds " +
                        std::to_string(size - meshOffset - kIconMeshFixedSize));
    return false;
  }

  IconMesh mesh;
  mesh.scale = scale;
  std::vector<std::uint8_t> records;
  try {
    records.resize(static_cast<std::size_t>(needed));
    mesh.points.resize(static_cast<std::size_t>(pointCount) - 1);
    mesh.faces.resize(static_cast<std::size_t>(faceCount));
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory for the icon mesh");
    return false;
  }
  // No seek is needed: the read of the fixed part left the stream on the first record. Any stream
  // access added in between would have to restore that position.
  if (std::fread(records.data(), 1, records.size(), file) != records.size()) {
    SetError(error, "short read of the icon mesh records");
    return false;
  }
  // Stored coordinates are divided by the scale, so a scale of 4 turns 10 into 2.5. A scale of 0
  // means no scaling, which avoids a division by zero.
  const float factor = scale != 0 ? static_cast<float>(1.0 / scale) : 1.0f;
  const std::uint8_t* p = records.data();
  for (IconPoint& point : mesh.points) {
    point.x = static_cast<float>(LoadF64(p) * factor);
    point.y = static_cast<float>(LoadF64(p + 8) * factor);
    point.z = static_cast<float>(LoadF64(p + 16) * factor);
    p += kIconMeshRecordSize;
  }
  // |p| now stands on the last point record. With pointCount 9, eight records became vertices and
  // the ninth gives this value, which is not scaled.
  mesh.centerOffset = LoadF64(p);
  p += kIconMeshRecordSize;
  for (std::size_t i = 0; i < mesh.faces.size(); ++i, p += kIconMeshRecordSize) {
    IconFace& face = mesh.faces[i];
    face.a = LoadU32(p);
    face.b = LoadU32(p + 4);
    face.c = LoadU32(p + 8);
    for (int e = 0; e < 3; ++e) face.edgeVisible[e] = LoadU32(p + 12 + 4 * e) != 0;
    // A face naming a vertex that does not exist would make the mesh code
    // read outside its vertex array; refuse the block instead.
    const std::uint32_t vertexCount = static_cast<std::uint32_t>(mesh.points.size());
    // The limit is the number of vertices kept, not pointCount: with pointCount 9 the valid
    // indices are 0 to 7, and with pointCount 1 any face is refused.
    if (face.a >= vertexCount || face.b >= vertexCount || face.c >= vertexCount) {
      SetError(error, "icon mesh face " + std::to_string(i) + " names vertex " +
                          std::to_string(std::max({face.a, face.b, face.c})) + " of " +
                          std::to_string(vertexCount));
      return false;
    }
  }
  *out = std::move(mesh);
  return true;
}

// |out| must have room for kPreviewBlockSize bytes. It is cleared before anything can fail, so its
// content is defined for each result, and |error| is set for a partial block as well.
PreviewRead ReadPreviewBlock(const char* path, std::uint8_t* out, std::string* error) {
  std::memset(out, 0, kPreviewBlockSize);
  const FileHandle opened = OpenRegularFileHandle(path);
  std::FILE* file = opened.get();
  if (!file) {
    SetError(error, CannotOpen(path));
    return PreviewRead::kNoFile;
  }
  std::uint64_t previewOffset = 0;
  if (!ReadU64At(file, kPreviewOffsetField, &previewOffset)) {
    SetError(error, "file too short for previewOffset");
    return PreviewRead::kPartial;
  }
  // A block cut short keeps the rows that are there; the rest stays black,
  // so the rollup still shows what the file holds.
  std::size_t got = 0;
  if (SeekOvlFile(file, previewOffset)) got = std::fread(out, 1, kPreviewBlockSize, file);
  if (got != kPreviewBlockSize) {
    SetError(error, "preview block at " + std::to_string(previewOffset) + " holds " +
                        std::to_string(got) + " of " + std::to_string(kPreviewBlockSize) +
                        " bytes");
    return PreviewRead::kPartial;
  }
  return PreviewRead::kComplete;
}

namespace {

bool ReadTableEntry(std::FILE* file, ImageSet set, int imageIndex, std::uint64_t* offset, std::string* error,
                    FieldReads how) {
  if (imageIndex < 0) {
    SetError(error, "negative image index " + std::to_string(imageIndex));
    return false;
  }
  std::uint64_t tableOffset = 0;
  if (!ReadU64At(file, TableField(set), &tableOffset, how)) {
    SetError(error, std::string("file too short for the ") + SetName(set) + " table offset");
    return false;
  }
  // The sum stays far below 2^64 for any table offset a file can hold; an
  // offset beyond that fails the read, not the sum.
  const std::uint64_t entryOffset = tableOffset + 8 * std::uint64_t(imageIndex);
  // The index is below 2^31, so the added part is below 2^34 and the sum can wrap at most once,
  // which shows as a result smaller than tableOffset. For example, a table offset of 2^64 - 8 with
  // index 1 gives 0 and is refused.
  if (entryOffset < tableOffset || !ReadU64At(file, entryOffset, offset, how)) {
    SetError(error, std::string(SetName(set)) + " table entry " + std::to_string(imageIndex) +
                        " at " + std::to_string(entryOffset) + " lies past the end of the file");
    return false;
  }
  return true;
}

// Follows header field, table entry and datastream offset, then leaves the stream at the
// datastream. A negative |fileSize| means the size is not known and is asked for here.
bool Locate(std::FILE* file, ImageSet set, int imageIndex, std::int64_t fileSize, FieldReads how) {
  std::uint64_t datastream = 0;
  if (!ReadTableEntry(file, set, imageIndex, &datastream, nullptr, how)) return false;
  const std::int64_t size = fileSize >= 0 ? fileSize : OvlFileSize(file);
  // An offset equal to the size is refused too, as no byte of image data could follow it.
  if (size < 0 || datastream >= static_cast<std::uint64_t>(size)) return false;
  return SeekOvlFile(file, datastream);
}

}  // namespace

bool ReadImageTableEntry(std::FILE* file, ImageSet set, int imageIndex, std::uint64_t* offset,
                         std::string* error) {
  return ReadTableEntry(file, set, imageIndex, offset, error, FieldReads::kStream);
}

bool LocateImage(std::FILE* file, ImageSet set, int imageIndex) {
  return Locate(file, set, imageIndex, -1, FieldReads::kStream);
}

// For a caller that already knows the file's size. The two offset fields are read through the
// descriptor where there is one, so the final seek is then the only thing that moves the stream.
bool LocateImage(std::FILE* file, ImageSet set, int imageIndex, std::int64_t fileSize) {
  return Locate(file, set, imageIndex, fileSize, FieldReads::kPositioned);
}

bool ReadImageIndexTable(std::FILE* file, std::uint64_t tableOffset, std::uint32_t count,
                         std::vector<std::uint64_t>* out, std::string* error) {
  out->clear();
  const std::int64_t fileSize = OvlFileSize(file);
  const std::uint64_t bytes = 8 * std::uint64_t{count};
  // Compares by subtraction after the offset is known to be within the file, so no sum can
  // overflow. In a file of 100 bytes, 3 entries need 24 bytes and fit at offset 76 but not at 77.
  // Checking before the resize keeps a bogus count from causing a large allocation.
  if (fileSize < 0 || tableOffset > static_cast<std::uint64_t>(fileSize) ||
      bytes > static_cast<std::uint64_t>(fileSize) - tableOffset) {
    SetError(error, "table of " + std::to_string(count) + " entries at " +
                        std::to_string(tableOffset) + " does not fit in the file (" +
                        std::to_string(fileSize) + " bytes)");
    return false;
  }
  std::vector<std::uint8_t> raw;
  try {
    raw.resize(static_cast<std::size_t>(bytes));
    out->resize(count);
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory for the table");
    return false;
  }
  if (!ReadAt(file, tableOffset, raw.data(), raw.size())) {
    SetError(error, "short read of the table at " + std::to_string(tableOffset));
    out->clear();
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) (*out)[i] = LoadU64(raw.data() + 8 * i);
  return true;
}
