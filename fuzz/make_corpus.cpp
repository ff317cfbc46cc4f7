// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/): small
// files of every form each reader takes, made with the codec and the host
// themselves. Run by hand when a format changes:
//
//   cmake --build build --target fuzz_make_corpus && build/fuzz/fuzz_make_corpus fuzz/corpus
//
// The files are kept small (no preview picture, tiny images), so mutations
// reach every part of them quickly.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <nlohmann/json.hpp>

#include "camera.h"
#include "content_material.h"
#include "figure_host.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "ovl_format.h"
#include "ovltest/jpeg_encode.h"
#include "scene_io.h"
#include "stdmat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The corpus folder. main sets it before the first file is made, since Save and SavedScene build
// their paths from it.
std::string gOut;

void Save(const std::string& target, const std::string& leaf, const Bytes& bytes) {
  const std::string dir = gOut + "/" + target;
  // The result is ignored because the folder may be there from an earlier call; if it could not be
  // made, the fopen below fails and the run ends.
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + leaf;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void Save(const std::string& target, const std::string& leaf, const std::string& text) {
  Save(target, leaf, Bytes(text.begin(), text.end()));
}

// ---- JPEG datastreams

struct JpegForm {
  int width = 8, height = 8, components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  bool progressive = false;
  bool arithmetic = false;
  int restartRows = 0;
};

Bytes Encode(const JpegForm& form) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(form.width) * form.height * form.components);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return ovltest::EncodeWith(pixels, form.width, form.height, form.components, form.space, 50,
                              ovltest::JpegStorage::kCodecDefault, [&](jpeg_compress_struct& cinfo) {
                                if (form.progressive) jpeg_simple_progression(&cinfo);
                                cinfo.arith_code = form.arithmetic ? TRUE : FALSE;
                                cinfo.restart_in_rows = form.restartRows;
                              });
}

struct NamedJpeg {
  const char* name;
  Bytes bytes;
};

// OvlFiles looks the streams up by these names and aborts on one it cannot find, and main makes
// file names of them, so a renamed entry has to be changed there too.
std::vector<NamedJpeg> Datastreams() {
  JpegForm rgb;
  JpegForm grey;
  grey.width = 16;
  grey.components = 1;
  grey.space = JCS_GRAYSCALE;
  JpegForm progressive = rgb;
  progressive.progressive = true;
  JpegForm cmyk;
  cmyk.components = 4;
  cmyk.space = JCS_CMYK;
  JpegForm arithmetic = rgb;
  arithmetic.arithmetic = true;
  JpegForm restarts;
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are partly
  // filled. 17 lines also take more than one row of 8- or 16-line units, so a restart marker falls
  // between rows.
  restarts.width = 9;
  restarts.height = 17;
  restarts.restartRows = 1;
  return {{"baseline_rgb", Encode(rgb)},        {"baseline_grey", Encode(grey)},
          {"progressive_rgb", Encode(progressive)}, {"baseline_cmyk", Encode(cmyk)},
          {"arithmetic_rgb", Encode(arithmetic)}, {"restarts_9x17", Encode(restarts)}};
}

// ---- OVL files, laid out by hand so that they stay small: header, text,
// icon mesh, the two tables, the datastreams; the preview offset names the
// end of the file, so the preview reads as all black.

void PutLe(Bytes* b, std::size_t at, std::uint64_t v, int bytes) {
  // Overwrites in place, lowest byte first, without a range check: the buffer must already reach
  // at + bytes. 0x1234 in 4 bytes becomes 34 12 00 00.
  for (int i = 0; i < bytes; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void AppendLe(Bytes* b, std::uint64_t v, int bytes) {
  b->resize(b->size() + bytes);
  PutLe(b, b->size() - bytes, v, bytes);
}
void AppendF64(Bytes* b, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  AppendLe(b, v, 8);
}

// In the forms below alphaEntries equals angleCount (4, 2 or 0). MakeOvl does not tie the two
// together, so change both.
struct OvlForm {
  std::uint32_t kind = 1;
  std::int32_t angleCount = 4;
  std::vector<Bytes> images;
  // Entry i of each table names image colour[i % size] / alpha[i % size].
  std::vector<int> colour = {0}, alpha = {0};
  std::uint32_t colourEntries = kPlainNameImageIndex + 1;
  std::uint32_t alphaEntries = 4;
  int meshPoints = 4;  // pointCount - 1 vertices, faces over them
};

// Fills one buffer from front to back. The header starts as zeros, and its offset fields are
// patched in once the position of each part is known.
Bytes MakeOvl(const OvlForm& form) {
  Bytes b(kOvlHeaderSize, 0);
  PutLe(&b, 0, kOvlVersion, 4);
  PutLe(&b, 4, form.kind, 4);
  PutLe(&b, 8, 0x1234, 4);
  PutLe(&b, 12, 0x5678, 4);
  auto putF64 = [&b](std::size_t at, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    PutLe(&b, at, v, 8);
  };
  putF64(16, 60.0);
  putF64(24, 180.0);
  putF64(32, 170.0);
  putF64(40, 190.0);
  PutLe(&b, 48, static_cast<std::uint32_t>(form.angleCount), 4);
  PutLe(&b, 52, 50, 4);
  const char* text = "People\nWalker\nA person walking\nWalker01\n";
  // The terminator is left out. The mesh follows the 40 characters of text directly, so its offset
  // is kOvlHeaderSize + 40.
  b.insert(b.end(), text, text + std::strlen(text));

  PutLe(&b, kMeshOffsetField, b.size(), 8);
  // The count includes the centre record written after the vertices, so it is 1 even for an empty
  // mesh.
  AppendLe(&b, static_cast<std::uint32_t>(form.meshPoints + 1), 4);
  // A fan around vertex 0: 4 vertices give the 2 faces 0-1-2 and 0-2-3. Fewer than 3 give none;
  // without the test, 1 vertex would give -1, stored as a huge unsigned count.
  const int faces = form.meshPoints >= 3 ? form.meshPoints - 2 : 0;
  AppendLe(&b, static_cast<std::uint32_t>(faces), 4);
  AppendF64(&b, 2.0);
  for (int i = 0; i < form.meshPoints; ++i) {
    AppendF64(&b, i * 10.0);
    AppendF64(&b, 0.0);
    AppendF64(&b, (i % 2) * 20.0);
  }
  AppendF64(&b, 1.5);  // the centre record
  AppendF64(&b, 0.0);
  AppendF64(&b, 0.0);
  for (int i = 0; i < faces; ++i) {
    for (std::uint32_t v : {0u, static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 2), 1u, 1u, 0u})
      AppendLe(&b, v, 4);
  }

  // The tables come before the images but hold their offsets, so the positions are worked out
  // first, at 8 bytes a table entry. The writes below must keep the same order: colour table,
  // alpha table, images.
  const std::uint64_t colourTable = b.size();
  const std::uint64_t alphaTable = colourTable + 8 * std::uint64_t{form.colourEntries};
  std::uint64_t offset = alphaTable + 8 * std::uint64_t{form.alphaEntries};
  std::vector<std::uint64_t> imageOffsets;
  for (const Bytes& image : form.images) {
    imageOffsets.push_back(offset);
    offset += image.size();
  }
  // Entries share images by wrapping around: with colour = {0, 1}, entries 0, 1 and 2 name images
  // 0, 1 and 0. The list must not be empty while there are entries, and its numbers must be below
  // images.size().
  for (std::uint32_t i = 0; i < form.colourEntries; ++i)
    AppendLe(&b, imageOffsets[form.colour[i % form.colour.size()]], 8);
  for (std::uint32_t i = 0; i < form.alphaEntries; ++i)
    AppendLe(&b, imageOffsets[form.alpha[i % form.alpha.size()]], 8);
  for (const Bytes& image : form.images) b.insert(b.end(), image.begin(), image.end());
  // Has to come after the last image is appended, since it takes the final size of the file.
  PutLe(&b, kPreviewOffsetField, b.size(), 8);
  PutLe(&b, kColorTableOffsetField, colourTable, 8);
  PutLe(&b, kAlphaTableOffsetField, alphaTable, 8);
  return b;
}

// The order matters: main picks files by position (0 mixed, 1 progressive, 2 four_components, 3
// arithmetic), so a new form belongs at the end.
std::vector<NamedJpeg> OvlFiles(const std::vector<NamedJpeg>& jpegs) {
  auto image = [&jpegs](const char* name) -> const Bytes& {
    for (const NamedJpeg& j : jpegs)
      if (std::strcmp(j.name, name) == 0) return j.bytes;
    std::abort();
  };
  std::vector<NamedJpeg> out;
  OvlForm mixed;  // colour and grey images, entries alternating
  mixed.images = {image("baseline_rgb"), image("baseline_grey")};
  mixed.colour = {0, 1};
  mixed.alpha = {1};
  out.push_back({"mixed", MakeOvl(mixed)});
  OvlForm progressive;
  progressive.kind = 3;
  progressive.images = {image("progressive_rgb")};
  out.push_back({"progressive", MakeOvl(progressive)});
  OvlForm cmyk;
  cmyk.images = {image("baseline_cmyk"), image("restarts_9x17")};
  cmyk.colour = {1, 0};
  cmyk.alpha = {0, 1};
  cmyk.meshPoints = 1;
  out.push_back({"four_components", MakeOvl(cmyk)});
  OvlForm arithmetic;
  arithmetic.angleCount = 2;
  arithmetic.alphaEntries = 2;
  arithmetic.images = {image("arithmetic_rgb")};
  out.push_back({"arithmetic", MakeOvl(arithmetic)});
  OvlForm noAngles;  // no alpha set, an empty mesh
  noAngles.angleCount = 0;
  noAngles.alphaEntries = 0;
  noAngles.meshPoints = 0;
  noAngles.images = {image("baseline_grey")};
  out.push_back({"no_angles", MakeOvl(noAngles)});
  return out;
}

// The plug-in target's control bytes (see ovl_plugin_fuzz.cpp) in front of
// an OVL file.
Bytes PluginInput(int mode, const char* index, char set, const char* suffix, const Bytes& ovl) {
  // Eight fixed bytes: the mode, three index characters, the set, the suffix length and two suffix
  // bytes, zero when unused. The index must hold three characters, and a suffix past two would be
  // cut while the length byte still counted it.
  Bytes b = {static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(index[0]),
             static_cast<std::uint8_t>(index[1]), static_cast<std::uint8_t>(index[2]),
             static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(std::strlen(suffix)), 0, 0};
  for (std::size_t i = 0; i < std::strlen(suffix) && i < 2; ++i) b[6 + i] = static_cast<std::uint8_t>(suffix[i]);
  b.insert(b.end(), ovl.begin(), ovl.end());
  return b;
}

// ---- Scenes, saved by the host.

Bytes SavedScene(ReferenceTarget* root) {
  // SaveScene writes to a named file, so the scene goes through a temporary one. It lies beside
  // the target folders, not inside one, and is removed after it is read back.
  const std::string path = gOut + "/.scene.tmp";
  std::string error;
  if (!SaveScene(path, root, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  Bytes bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int, so that the byte 0xFF is not taken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  std::remove(path.c_str());
  return bytes;
}

void Scenes() {
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  INode* root = ip->GetRootNode();
  Save("scene_load", "empty.json", SavedScene(root));

  INode* camera = CreateNode(NewDefaultCamera(0.8f), "Camera01");
  camera->SetPositionKey(0, Point3(0, -200, 80));
  camera->SetPositionKey(160, Point3(50, -200, 80));
  root->AttachChild(camera);
  INode* omni = CreateNode(NewDefaultLight(OMNI_LIGHT), "Omni01");
  static_cast<GenLight*>(omni->GetObjectRef())->GetExclusionList().AddName("figure01");
  root->AttachChild(omni);
  INode* spot = CreateNode(NewDefaultLight(SPOT_LIGHT), "Spot01");
  camera->AttachChild(spot);
  Save("scene_load", "camera_lights.json", SavedScene(root));

  INode* figure = CreateNode(nullptr, "figure01");
  BuildContentMaterial(figure, "/maps/walker.ovl", 55);
  // An empty second slot, as a render's reflection copy leaves room for.
  static_cast<MultiMtl*>(figure->GetMtl())->SetNumSubMtls(2);
  MultiTex* mix = NewDefaultMixTex();
  mix->SetMixAmount(0.5f, 0);
  figure->GetMtl()->GetSubMtl(0)->SetSubTexmap(ID_SI, mix);
  void* chunk = std::malloc(3);  // the node owns it from here on
  std::memcpy(chunk, "abc", 3);
  figure->AddAppDataChunk(Class_ID(0x1234, 0x5678), 0x10, 1, 3, chunk);
  root->AttachChild(figure);
  Save("scene_load", "figure_material.json", SavedScene(root));
  ip->ResetScene();

  // A scene file's root need not be a node: a material tree alone, the
  // smallest file with references between records.
  INode* holder = CreateNode(nullptr, "figure02");
  BuildContentMaterial(holder, "/maps/tree.ovl", 55);
  Save("scene_load", "material_root.json", SavedScene(holder->GetMtl()));
  holder->DeleteThis();

  // Descriptions of record graphs for the scene target to write out (see
  // scene_load_fuzz.cpp; a record byte counts in the order of the target's
  // template scene: 0 the root node, 1 the camera's node, 5 the camera, 9
  // its parameter block, 8 the multi-material, 12 the standard material, 13
  // its parameter block, 14 a bitmap map). A root node holding a node with
  // a camera; a material tree with a bitmap map.
  Save("scene_load", "described_nodes", Bytes{3, 0, 0, 4, 4, 1, 4, 4, 4, 1, 2, 4, 5, 3, 9});
  Save("scene_load", "described_materials", Bytes{3, 0, 8, 1, 12, 2, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 13, 14});
}

// ---- Ini files, with the ini target's control bytes (see ini_fuzz.cpp).

std::string IniInput(int call, int size, const char* section, const char* key, const char* value,
                     const std::string& file) {
  // The section, key and value must not hold a line feed, since the target ends each at the first
  // one. A size of 255 becomes the byte 0xFF, which the target reads back as 255.
  std::string s;
  s += static_cast<char>(call);
  s += static_cast<char>(size);
  return s + section + "\n" + key + "\n" + value + "\n" + file;
}

void IniFiles() {
  const std::string paths =
      "; map paths of the host\r\n[Directories]\r\nMaps=/maps\r\nPath1 = \"/content/people\" \r\n"
      "Path2='/content/trees'\r\n\r\n[Settings]\r\nCount=3\r\n";
  Save("ini", "read_value", IniInput(0, 64, "Directories", "Path1", "none", paths));
  // Three key names with their terminators and the closing one take 18 bytes, so they just fit in
  // 20. The lower-case section name differs from the file's spelling.
  Save("ini", "list_keys", IniInput(1, 20, "directories", "", "", paths));
  Save("ini", "list_sections", IniInput(2, 255, "", "", "", paths));
  Save("ini", "read_int", IniInput(3, 0, "Settings", "Count", "", paths));
  Save("ini", "write_value", IniInput(4, 0, "Settings", "Count", "4", paths));
  // The file ends without a line feed, so the new section has to start after an unfinished line.
  Save("ini", "write_new_section", IniInput(4, 0, "Figures", "Last", "walker", "[A]\nk=v"));
  Save("ini", "remove_key", IniInput(5, 0, "Directories", "Maps", "", paths));
  Save("ini", "remove_section", IniInput(6, 0, "Settings", "", "", paths));
  Save("ini", "bom_utf8", IniInput(0, 64, "Directories", "Maps", "", "\xEF\xBB\xBF[Directories]\nMaps=/m\n"));
  // UTF-16 with the low byte first, so a zero follows each of these characters. A digit from 0 to
  // 7 straight after \0 would be read as part of the octal escape; such text would need the
  // literal split.
  const char utf16[] = "\xFF\xFE[\0D\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0";
  // The length is given because the text holds zero bytes: without it the string would stop after
  // 3 bytes. The 1 taken off is the literal's own terminator, not the high byte of the last line
  // feed.
  Save("ini", "utf16", IniInput(4, 64, "D", "k", "w", std::string(utf16, sizeof utf16 - 1)));
  Save("ini", "open_header", IniInput(0, 64, "A", "b", "", "[A\nb=1\n[\nc=2\n[A]\nb=3\n"));
}

// ---- Resource sources.

void ResourceSources() {
  // The backslashes are doubled for C++, so the file itself holds the escape sequences. 65535 is
  // the largest 16-bit number, here with an empty string.
  Save("rescomp", "strings.res",
       "module m\nstring 1 \"OVL\"\nstringtable\n  2 \"a\\tb\\x41\\\"\"\n  65535 \"\"\nend\n");
  Save("rescomp", "dialog.res",
       "dialog 102\n  caption \"Control\"\n  size 201 159\n  font 8 \"MS Sans Serif\"\n"
       "  style popup caption sysmenu modalframe\n"
       "  control 1 defpushbutton \"OK\" 37 138 50 14 tabstop\n"
       "  control -1 groupbox \" Image \" 5 6 189 125\n"
       "  control 1003 trackbar \"\" 16 33 166 19 autoticks tabstop\n"
       "  control 1010 listbox \"\" 1 2 3 4 notify vscroll\n"
       "  control 1011 combobox \"\" 1 2 3 4 dropdownlist\nend\n");
  // The second bitmap is 3 pixels wide at 24 bits, so a row takes 9 bytes, the 18 hex digits given
  // for row 0; row 1 is left out.
  Save("rescomp", "bitmap.res",
       "bitmap 116\n  size 12 9\n  bpp 4\n  palette 000000 800000 008000 808000 000080 800080 008080 c0c0c0\n"
       "  fill 15\n  rect 1 2 3 4 0\n  row 4 0102030405\nend\n"
       "bitmap 117\n  size 3 2\n  bpp 24\n  row 0 ff000000ff000000ff\nend\n");
  Save("rescomp", "version.res",
       "version\n  fileversion 1.0.0.1\n  productversion 1 0 0 1\n"
       "  value FileDescription \"OVL\" # comment\nend\n");
}

// ---- The figure plug-in's settings file, with the settings target's
// control bytes (see figure_settings_fuzz.cpp): the padding of the folder's
// text, the calls, the file.

std::string SettingsInput(int padding, const std::vector<int>& calls, const std::string& file) {
  std::string s;
  s += static_cast<char>(padding);
  s += static_cast<char>(calls.size() - 1);
  for (int c : calls) s += static_cast<char>(c);
  return s + file;
}

void SettingsFiles() {
  const std::string stored = "[Defaults]\r\nDefCastReflections=1\r\nDefJitterFix=0\r\n[Video]\r\n16BitFix=0\r\n";
  Save("figure_settings", "read_all", SettingsInput(0, {0, 1, 2}, stored));
  Save("figure_settings", "missing_values", SettingsInput(0, {0, 1, 2, 0}, ""));
  Save("figure_settings", "write_then_read", SettingsInput(0, {3 | 8, 0, 4, 1, 5 | 8, 2}, stored));
  Save("figure_settings", "other_values", SettingsInput(0, {0, 1, 2}, "[Defaults]\nDefJitterFix=-1\nDefCastReflections=yes\n[Video]\n16BitFix=\n"));
  // The settings path just inside and just beyond the platform's limit for a
  // folder text of about 50 characters.
  Save("figure_settings", "near_the_path_limit", SettingsInput(98, {0, 3 | 8, 0}, stored));
  Save("figure_settings", "beyond_the_path_limit", SettingsInput(110, {0, 1, 2, 3}, stored));
}

// ---- Map folders for the catalogue target (see content_catalog_fuzz.cpp):
// a name form and a length per file, then the files.

struct CatalogFile {
  int form;
  Bytes bytes;
};

Bytes CatalogInput(const std::vector<CatalogFile>& files) {
  Bytes b = {static_cast<std::uint8_t>(files.size() - 1)};
  for (const CatalogFile& f : files) {
    b.push_back(static_cast<std::uint8_t>(f.form));
    b.push_back(static_cast<std::uint8_t>(f.bytes.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(f.bytes.size()));
  }
  for (const CatalogFile& f : files) b.insert(b.end(), f.bytes.begin(), f.bytes.end());
  return b;
}

void CatalogFolders(const std::vector<NamedJpeg>& ovls) {
  auto ovl = [&ovls](const char* name) -> const Bytes& {
    for (const NamedJpeg& o : ovls)
      if (std::strcmp(o.name, name) == 0) return o.bytes;
    std::abort();
  };
  Bytes otherVersion = ovl("mixed");
  otherVersion[0] = 2;
  Save("content_catalog", "two_types", CatalogInput({{0, ovl("mixed")}, {1, ovl("progressive")}, {0, ovl("no_angles")}}));
  Save("content_catalog", "refused_files",
       CatalogInput({{0, otherVersion}, {2, ovl("mixed")}, {3, ovl("arithmetic")}, {0, Bytes{3, 0, 0}}}));
  Save("content_catalog", "one_file", CatalogInput({{0, ovl("four_components")}}));
}

// ---- Scene scripts (scene_script_fuzz.cpp) and saved scenes of figures
// (scene_render_fuzz.cpp), made in the targets' own host with both modules.

void FigureScripts() {
  Save("scene_script", "figure_scene.json", std::string(fuzz::FigureSceneScript()));
  Save("scene_script", "empty.json", std::string("{}"));
  Save("scene_script", "panel_actions.json", std::string(R"({
  "answers": [{"caption": "ambrel", "button": "OK"}],
  "actions": [{"create": "ambrel"},
              {"set": {"rollup": "Parameters", "control": "Height", "value": 2.5}},
              {"set": {"rollup": "Parameters", "control": "Cast Reflections", "value": true}},
              {"set": {"rollup": "Content Type", "control": 1015, "value": 1}},
              {"copyFile": {"from": "maps/trees_fir.ovl", "to": "copies/fir.ovl"}},
              {"button": {"rollup": "Content Type", "control": "Update Content"}},
              {"choose": {"category": "Trees", "entry": "Fir"}},
              {"set": {"rollup": "Randomize", "control": "Random Height", "value": true}},
              {"set": {"rollup": "Randomize", "control": "Between", "value": 1}},
              {"set": {"rollup": "Randomize", "control": "And", "value": 4}},
              {"place": {"press": [0, 0, 0], "release": [0, 0, 0]}},
              {"place": {"press": [1, 1, 0], "drag": [[1, 2, 0], [1, 3, 0]], "release": [2, 3, 0]}},
              {"time": 3},
              {"select": "Fir01"},
              {"set": {"rollup": "Parameters", "control": "Height", "value": 4}},
              {"set": {"rollup": "Parameters", "control": "Jitter", "value": false}}]
})"));
  Save("scene_script", "sixteen_bit_screen.json", std::string(R"({
  "screenDepth": 16,
  "answers": [{"caption": "ambrel Video Configuration", "button": "No"}],
  "actions": [{"create": "ambrel"}, {"choose": {"category": "People", "entry": "Ben"}},
              {"choose": {"category": "Trees", "entry": "Oak"}}, {"endCreate": true}]
})"));
}

void FigureScenes() {
  const fuzz::FigureHost& host = fuzz::FigureHost::Get();
  const fuzz::SceneTemplates t = fuzz::MakeSceneTemplates();
  // The whole scene as a file, its content named by the token.
  nlohmann::json records = nlohmann::json::array({t.root});
  for (const nlohmann::json& r : t.others) records.push_back(r);
  nlohmann::json file = t.head;
  file["root"] = t.root.at("id");
  file["records"] = records;
  Save("scene_render", "figure_scene.json", fuzz::ReplaceAll(file.dump(1), host.Maps(), fuzz::kMapsToken));

  // A figure and a box in the light of a shadow-casting light.
  const std::string script = fuzz::ScratchPath("shadows_script.json");
  const std::string scene = fuzz::ScratchPath("shadows.json");
  const std::string shadows = R"({
  "objects": [{"type": "plane", "name": "Ground", "size": [20, 20]},
              {"type": "box", "name": "Crate", "size": [1, 1, 1], "position": [1, 1, 0]}],
  "figures": [{"content": {"category": "People", "entry": "Anna"}, "at": [0, 0, 0], "towards": [0, -1, 0]}],
  "cameras": [{"name": "Cam", "position": [0, -8, 2], "target": [0, 0, 1]}],
  "lights": [{"name": "Sun", "type": "directional", "direction": [0.6, 0.4, -0.7], "shadows": true}],
  "render": {"camera": "Cam", "size": [24, 16], "output": "out/f.png"}
})";
  fuzz::WriteScratchFile(script, shadows.data(), shadows.size());
  fuzz::SaveScriptedScene(script, scene);
  Save("scene_render", "shadows.json", fuzz::ReplaceAll(fuzz::ReadWhole(scene), host.Maps(), fuzz::kMapsToken));
  std::remove(script.c_str());
  std::remove(scene.c_str());

  // The same scene described: the root, then every other template in turn,
  // each slot pointing where it points in the scene.
  const int count = static_cast<int>(t.others.size()) + 1;
  if (count > 64) {
    std::fprintf(stderr, "the template scene has %d records, more than a description holds\n", count);
    std::exit(1);
  }
  std::map<int, int> newId = {{t.root.at("id").get<int>(), 0}};
  for (int k = 0; k < count - 1; ++k) newId[t.others[k].at("id").get<int>()] = k + 1;
  auto slots = [&](const nlohmann::json& record, Bytes* out) {
    for (const nlohmann::json& slot : record.at("refs"))
      out->push_back(static_cast<std::uint8_t>(slot.is_null() ? count : newId.at(slot.get<int>())));
  };
  for (const std::uint8_t control : {0x04, 0x2B}) {  // frame 0 and the top view; frames 0-2, a sheet, the front view
    Bytes d = {control, static_cast<std::uint8_t>(count - 1)};
    slots(t.root, &d);
    for (int k = 0; k < count - 1; ++k) {
      d.push_back(static_cast<std::uint8_t>(k));
      slots(t.others[k], &d);
    }
    Save("scene_render", control == 0x04 ? "described_figure_scene" : "described_figure_scene_frames", d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus <corpus folder>\n");
    return 2;
  }
  gOut = argv[1];
  mkdir(gOut.c_str(), 0755);
  const std::vector<NamedJpeg> jpegs = Datastreams();
  for (const NamedJpeg& j : jpegs) Save("jpeg_bridge", std::string(j.name) + ".jpg", j.bytes);
  // Descriptions of datastreams for the bridge target to build (see
  // jpeg_bridge_fuzz.cpp): a baseline grey frame with one scan; a progressive
  // colour frame with a DC scan and two AC scans; arithmetic-coded colour.
  Save("jpeg_bridge", "described_baseline", Bytes{0, 0, 24, 0, 40, 0, 0x00, 0, 1, 1, 0, 63, 0, 3, 1, 2, 3});
  Save("jpeg_bridge", "described_progressive",
       Bytes{2, 0, 32, 0, 32, 1, 0x05, 0, 0, 0, 3, 3, 0, 0, 0x01, 2, 7, 9, 1, 1, 5, 0x00, 4, 1, 2, 3, 4,
             1, 6, 63, 0x00, 1, 5});
  Save("jpeg_bridge", "described_arithmetic", Bytes{3, 0, 17, 0, 9, 1, 0x01, 0, 0, 0, 1, 3, 0, 63, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<NamedJpeg> ovls = OvlFiles(jpegs);
  for (const NamedJpeg& o : ovls) {
    Save("ovl_format", std::string(o.name) + ".ovl", o.bytes);
    Save("ovl_inspect", std::string(o.name) + ".ovl", o.bytes);
  }
  const Bytes& mixed = ovls[0].bytes;
  Save("ovl_plugin", "plain_info", PluginInput(0, "000", 'c', "", mixed));
  Save("ovl_plugin", "plain_load", PluginInput(4, "000", 'c', "", mixed));
  Save("ovl_plugin", "proxy_colour_load", PluginInput(5, "001", 'c', "", mixed));
  Save("ovl_plugin", "proxy_alpha_load", PluginInput(6, "003", 'a', "", mixed));
  Save("ovl_plugin", "proxy_alpha_info", PluginInput(2, "180", 'a', "", ovls[2].bytes));
  Save("ovl_plugin", "proxy_line_feed", PluginInput(5, "00x", 'c', "\n", ovls[2].bytes));
  Save("ovl_plugin", "proxy_progressive", PluginInput(6, "002", 'a', "", ovls[1].bytes));
  Save("ovl_plugin", "proxy_arithmetic", PluginInput(7, "001", 'A', "", ovls[3].bytes));
  Scenes();
  IniFiles();
  ResourceSources();
  SettingsFiles();
  CatalogFolders(ovls);
  // Last: these start the figure targets' host with both modules loaded.
  FigureScripts();
  FigureScenes();
  return 0;
}
