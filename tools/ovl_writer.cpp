/*
 * Checks an OvlContent and writes it as one OVL file: header, four text lines, icon mesh, preview,
 * the two offset tables, then the images. The header and tables hold absolute file offsets, so
 * LayoutOvlContent works out every position before the first byte is written, and the block
 * builders must produce exactly the sizes it assumes. WriteOvlFile runs the steps in order:
 * ValidateOvlContent, layout, then writing through a FileReplacement that is committed only when
 * every write succeeded. The builders rely on the validation having passed.
 */
#include "ovl_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first whatever the machine's own byte order: 0x0102 becomes 02 01 00 00.
void PutU32(Bytes* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the bit pattern, so negative values are stored in two's complement.
void PutI32(Bytes* out, std::int32_t v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(out, bits);
}
void PutF64(Bytes* out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU64(out, bits);
}

// Returns false so that a check can report and leave in one statement; |error| may be null.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool CheckText(const char* field, const std::string& text, std::size_t limit, std::string* error) {
  if (text.size() > limit)
    return Fail(error, std::string(field) + " has " + std::to_string(text.size()) +
                           " characters, at most " + std::to_string(limit) + " fit: \"" + text + "\"");
  // A line feed ends a text line in the file, so one inside a text would push all later texts down
  // a line. The position in the message counts from 1.
  const std::size_t bad = text.find_first_of("\r\n");
  if (bad != std::string::npos)
    return Fail(error, std::string(field) + " holds a " +
                           (text[bad] == '\r' ? "carriage return" : "line feed") + " at character " +
                           std::to_string(bad + 1));
  return true;
}

// The order of these calls is the file format. The fixed fields add up to 88 bytes and the texts
// follow without a seek, so LayoutOvlContent is right only while kOvlTextOffset equals that sum.
Bytes HeaderAndTexts(const OvlContent& c, const OvlLayout& layout) {
  Bytes out;
  const OvlHeader& h = c.header;
  // Unless anyVersionAndKind is set, the version in the header struct is ignored.
  PutU32(&out, c.anyVersionAndKind ? h.version : kOvlVersion);
  PutU32(&out, h.kind);
  PutU32(&out, h.contentId1);
  PutU32(&out, h.contentId2);
  PutF64(&out, h.width);
  PutF64(&out, h.height);
  PutF64(&out, h.randomHeightMin);
  PutF64(&out, h.randomHeightMax);
  PutI32(&out, h.angleCount);
  PutI32(&out, h.brightness);
  PutU64(&out, layout.meshOffset);
  PutU64(&out, layout.previewOffset);
  PutU64(&out, layout.colorTableOffset);
  PutU64(&out, layout.alphaTableOffset);
  for (const std::string* text : {&c.contentType, &c.name, &c.line3, &c.objectName}) {
    out.insert(out.end(), text->begin(), text->end());
    out.push_back('\n');
  }
  return out;
}

Bytes MeshBlock(const OvlContent& c) {
  Bytes out;
  // The centre record is stored behind the points and counted as one of them: 8 points give a
  // count of 9. Faces cannot name it, since validation limits their indexes to the real points.
  PutI32(&out, static_cast<std::int32_t>(c.meshPoints.size() + 1));
  PutI32(&out, static_cast<std::int32_t>(c.meshFaces.size()));
  PutF64(&out, c.meshScale);
  for (const auto& p : c.meshPoints)
    for (double v : p) PutF64(&out, v);
  for (double v : c.centreRecord) PutF64(&out, v);
  // The layout counts a point, the centre record and a face with the same kIconMeshRecordSize, so
  // each must come out at that many bytes.
  for (const OvlMeshFace& f : c.meshFaces) {
    PutU32(&out, f.a);
    PutU32(&out, f.b);
    PutU32(&out, f.c);
    for (bool visible : f.edgeVisible) PutU32(&out, visible ? 1 : 0);
  }
  return out;
}

// Turns image numbers into file offsets. Entries that name the same image get the same offset, so
// a shared image is stored once. The index is not checked here; ValidateOvlContent did that.
Bytes Table(const std::vector<std::uint32_t>& table, const OvlLayout& layout) {
  Bytes out;
  for (std::uint32_t image : table) PutU64(&out, layout.imageOffsets[image]);
  return out;
}

bool WriteBytes(std::FILE* file, const Bytes& bytes) {
  // An empty block counts as written without calling fwrite, as its data pointer may be null.
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// The natural end of the preview, where tables go unless moved.
std::uint64_t PreviewEnd(const OvlContent& c) {
  // The 4 stands for the line feeds of the four texts. LayoutOvlContent does the same sum, and the
  // two must change together, or tablesStart would be checked against a wrong limit.
  std::uint64_t textEnd = kOvlTextOffset + c.contentType.size() + c.name.size() + c.line3.size() +
                          c.objectName.size() + 4;
  return textEnd + kIconMeshFixedSize +
         (c.meshPoints.size() + 1 + c.meshFaces.size()) * kIconMeshRecordSize + kPreviewBlockSize;
}

}  // namespace

bool ValidateOvlContent(const OvlContent& c, std::string* error) {
  if (!c.anyVersionAndKind && c.header.kind != 1 && c.header.kind != 3)
    return Fail(error, "kind " + std::to_string(c.header.kind) + " is neither 1 nor 3");
  if (c.header.height == 0) return Fail(error, "height must not be 0");
  if (!CheckText("content type (line 1)", c.contentType, kOvlMaxTextLength, error) ||
      !CheckText("name (line 2)", c.name, kOvlMaxTextLength, error) ||
      !CheckText("line 3", c.line3, kOvlMaxLine3Length, error) ||
      !CheckText("object name (line 4)", c.objectName, kOvlMaxTextLength, error))
    return false;
  // One below the int32 maximum, because MeshBlock stores the number of points plus one:
  // 2147483646 points would still fit as 2147483647.
  constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max() - 1;
  if (c.meshPoints.size() > kMaxCount || c.meshFaces.size() > kMaxCount)
    return Fail(error, "icon mesh too large");
  for (std::size_t i = 0; i < c.meshFaces.size(); ++i) {
    const OvlMeshFace& f = c.meshFaces[i];
    if (f.a >= c.meshPoints.size() || f.b >= c.meshPoints.size() || f.c >= c.meshPoints.size())
      return Fail(error, "icon face " + std::to_string(i) + " names a vertex beyond the " +
                             std::to_string(c.meshPoints.size()) + " points");
  }
  if (c.preview.size() != kPreviewBlockSize)
    return Fail(error, "preview holds " + std::to_string(c.preview.size()) + " bytes, not " +
                           std::to_string(kPreviewBlockSize));
  for (const auto* table : {&c.colorTable, &c.alphaTable}) {
    const char* which = table == &c.colorTable ? "colour" : "alpha";
    if (table->empty()) return Fail(error, std::string(which) + " table is empty");
    // Every entry must name an existing image, but an image that no entry names is accepted and
    // still written.
    for (std::size_t i = 0; i < table->size(); ++i)
      if ((*table)[i] >= c.images.size())
        return Fail(error, std::string(which) + " table entry " + std::to_string(i) +
                               " names image " + std::to_string((*table)[i]) + " of " +
                               std::to_string(c.images.size()));
  }
  // An image without bytes would get the same offset as the one after it.
  for (std::size_t i = 0; i < c.images.size(); ++i)
    if (c.images[i].empty()) return Fail(error, "image " + std::to_string(i) + " is empty");
  // A tablesStart of 0 means the tables directly follow the preview; another value may leave a gap
  // but not reach back into it.
  if (c.tablesStart != 0 && c.tablesStart < PreviewEnd(c))
    return Fail(error, "tables cannot start at " + std::to_string(c.tablesStart) +
                           ", before the end of the preview at " + std::to_string(PreviewEnd(c)));
  return true;
}

OvlLayout LayoutOvlContent(const OvlContent& c) {
  OvlLayout layout;
  layout.textEnd = kOvlTextOffset + c.contentType.size() + c.name.size() + c.line3.size() +
                   c.objectName.size() + 4;
  layout.meshOffset = layout.textEnd;
  layout.meshSize =
      kIconMeshFixedSize + (c.meshPoints.size() + 1 + c.meshFaces.size()) * kIconMeshRecordSize;
  layout.previewOffset = layout.meshOffset + layout.meshSize;
  std::uint64_t next = layout.previewOffset + kPreviewBlockSize;
  // A start that is not beyond the preview has no effect here; refusing it is left to
  // ValidateOvlContent.
  if (c.tablesStart > next) next = c.tablesStart;
  layout.colorTableOffset = next;
  // Each entry is one 64-bit offset, so two tables of 360 entries take 2880 bytes each and the
  // first image begins 5760 bytes after the colour table.
  next += 8 * std::uint64_t{c.colorTable.size()};
  layout.alphaTableOffset = next;
  next += 8 * std::uint64_t{c.alphaTable.size()};
  for (const auto& image : c.images) {
    layout.imageOffsets.push_back(next);
    next += image.size();
  }
  layout.fileSize = next;
  return layout;
}

bool WriteOvlFile(const char* path, const OvlContent& content, bool overwrite, OvlLayout* layoutOut,
                  std::string* error) {
  if (!path || !*path) return Fail(error, "no output file name");
  // Validation and the test for an existing file come before Begin, so a refusal happens before
  // any output is started.
  if (!ValidateOvlContent(content, error)) return false;
  if (!overwrite && PathExists(path))
    return Fail(error, std::string(path) + " already exists (not overwritten)");
  const OvlLayout layout = LayoutOvlContent(content);

  FileReplacement replacement;
  if (!replacement.Begin(path))
    return Fail(error, std::string("cannot create ") + path + ": " + std::strerror(replacement.errorNumber()));
  std::FILE* file = replacement.file();

  // Mesh and preview are written without seeking, so they land at their header offsets only if the
  // blocks before them have the sizes in the layout. After the first failure the && chain skips
  // all further writes, which keeps errno as that failure left it.
  bool ok = WriteBytes(file, HeaderAndTexts(content, layout)) &&
            WriteBytes(file, MeshBlock(content)) && WriteBytes(file, content.preview);
  // A hole in front of the tables: seeking past the end leaves it unwritten.
  ok = ok && SeekFile(file, layout.colorTableOffset) &&
       WriteBytes(file, Table(content.colorTable, layout)) &&
       WriteBytes(file, Table(content.alphaTable, layout));
  for (const auto& image : content.images) ok = ok && WriteBytes(file, image);
  if (!ok) {
    // Saved before Abandon, whose own calls may change errno. EIO stands in when no error number
    // was set, so the message does not report success.
    const int writeErrno = errno != 0 ? errno : EIO;
    replacement.Abandon();
    return Fail(error, std::string("cannot write ") + path + ": " + std::strerror(writeErrno));
  }
  if (!replacement.Commit())
    return Fail(error, std::string("cannot write ") + path + ": " + std::strerror(replacement.errorNumber()));
  // The caller's layout is set only once the file is in place; on failure it keeps its old value.
  if (layoutOut) *layoutOut = layout;
  return true;
}
