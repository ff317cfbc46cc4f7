/*
 * Turns a JSON settings object and the image files it names into an OvlContent. ListFolderImages
 * can fill the "colour" and "alpha" lists from a folder; PackContent then resolves the paths,
 * loads each view as a JPEG datastream and keeps the pixels of the front and side views. Those
 * pixels feed the default width and centre offset, the icon mesh and the preview, which is why the
 * images are loaded before most settings are read. The helper that detects a failure writes one
 * error line and returns false, and its callers pass that false on.
 */
#include "content_pack.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "content_images.h"
#include "jpeg_datastream.h"
#include "png_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Returns false so that a caller can report and leave in one statement. A null |error| just drops
// the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Relies on unsigned arithmetic wrapping at 32 bits. The result becomes the default content id, so
// any change here gives the same texts a new identity.
std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// One view image as loaded: the datastream to store, and its pixels when they
// are needed (front and side views, and every mask made from PNG alpha).
struct LoadedImage {
  Bytes datastream;
  Picture picture;  // empty unless decoded
};

// The file's bytes are kept without re-encoding, so the marker scan and the form check are what
// stand between the file and the content. With |decode| the codec must accept the image data too;
// without it |picture| stays empty.
bool LoadJpeg(const std::string& path, bool decode, LoadedImage* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  out->datastream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const JpegScan scan = ScanJpegBytes(out->datastream.data(), out->datastream.size());
  std::string why;
  if (!scan.ok) return Fail(error, path + ": " + scan.error);
  if (!IsOvlDatastreamForm(scan, &why)) return Fail(error, path + ": " + why);
  // Bytes after the end-of-image marker belong to no datastream.
  out->datastream.resize(static_cast<std::size_t>(scan.length));
  if (!decode) return true;
  DecodedImage image;
  if (!DecodeJpegBytes(out->datastream, &image, &why)) return Fail(error, path + ": " + why);
  // The component count is the file's own, so a mask from a JPEG can have 3 components where one
  // from a PNG has 1. Users of the picture must go by its count.
  out->picture = Picture{image.width, image.height, image.components, std::move(image.pixels)};
  return true;
}

// |which|: 0 colour (RGB), 1 mask from the grey level, 2 mask from alpha.
bool LoadPng(const std::string& path, int which, int quality, LoadedImage* out, std::string* error) {
  PngImage png;
  std::string why;
  if (!ReadPngFile(path.c_str(), &png, &why)) return Fail(error, why);
  const std::size_t count = std::size_t{png.width} * png.height;
  Bytes rgb(count * 3);
  Bytes grey(count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* px = &png.rgba[p * 4];
    // The sum is computed as int, so it cannot wrap before the division: (200, 100, 30) sums to
    // 330 and gives 110.
    const std::uint8_t v = which == 2 ? px[3] : static_cast<std::uint8_t>((px[0] + px[1] + px[2]) / 3);
    grey[p] = v;
    // EncodeJpegBytes takes RGB, so a mask is written as three equal channels.
    for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = which == 0 ? px[c] : v;
  }
  // Encoding comes before the pictures are built, because building them moves the pixel buffers
  // away.
  if (!EncodeJpegBytes(rgb.data(), static_cast<int>(png.width), static_cast<int>(png.height), quality,
                       &out->datastream, &why))
    return Fail(error, path + ": " + why);
  // Holds the pixels from before JPEG compression, so what is derived from a PNG view is free of
  // coding losses.
  out->picture = which == 0 ? Picture{int(png.width), int(png.height), 3, std::move(rgb)}
                            : Picture{int(png.width), int(png.height), 1, std::move(grey)};
  return true;
}

bool IsPng(const std::string& path) { return Lower(fs::path(path).extension().string()) == ".png"; }
bool IsJpeg(const std::string& path) {
  const std::string ext = Lower(fs::path(path).extension().string());
  return ext == ".jpg" || ext == ".jpeg";
}

// Chooses the loader by file extension alone. |decode| matters just for JPEG, since LoadPng fills
// the picture anyway, and |quality| just for PNG, since a JPEG is not re-encoded.
bool LoadView(const std::string& path, int which, bool decode, int quality, LoadedImage* out,
              std::string* error) {
  if (IsPng(path)) return LoadPng(path, which, quality, out, error);
  if (IsJpeg(path)) {
    if (which == 2) return Fail(error, path + ": a JPEG file has no alpha channel for a mask");
    return LoadJpeg(path, decode, out, error);
  }
  return Fail(error, path + ": not a .jpg, .jpeg or .png file");
}

// |fallback| and |out| must deduce the same T, hence arguments such as 1u and std::string() at the
// calls. A key that is present with a null value is not absent: the conversion throws and the
// setting is reported as having the wrong type.
template <typename T>
bool Setting(const nlohmann::json& s, const char* key, T fallback, T* out, std::string* error) {
  *out = fallback;
  if (!s.contains(key)) return true;
  try {
    *out = s.at(key).get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return Fail(error, std::string("setting \"") + key + "\" has the wrong type");
  }
}

// An absent key gives an empty list and success; the caller decides whether the list is required.
// The order is kept, since an item's position is its view number.
bool PathList(const nlohmann::json& s, const char* key, const std::string& base,
              std::vector<std::string>* out, std::string* error) {
  out->clear();
  if (!s.contains(key)) return true;
  const nlohmann::json& list = s.at(key);
  if (!list.is_array()) return Fail(error, std::string("setting \"") + key + "\" must be a list of files");
  for (const auto& item : list) {
    if (!item.is_string()) return Fail(error, std::string("setting \"") + key + "\" must list file names");
    fs::path p = item.get<std::string>();
    out->push_back((p.is_absolute() || base.empty() ? p : fs::path(base) / p).string());
  }
  return true;
}

// Parses "<prefix>_<digits>.<ext>" (any case): set 0 colour, 1 alpha.
bool ParseViewName(const std::string& fileName, int* set, long* index) {
  const std::string name = Lower(fileName);
  const std::size_t underscore = name.find('_');
  const std::size_t dot = name.rfind('.');
  // For "colour_12.jpg" the underscore is at 6 and the dot at 9, which leaves the two digits at 7
  // and 8. "colour_.jpg" has its dot right after the underscore and is refused.
  if (underscore == std::string::npos || dot == std::string::npos || dot <= underscore + 1) return false;
  const std::string prefix = name.substr(0, underscore);
  const std::string digits = name.substr(underscore + 1, dot - underscore - 1);
  const std::string ext = name.substr(dot);
  if (prefix != "colour" && prefix != "color" && prefix != "alpha") return false;
  if (ext != ".jpg" && ext != ".jpeg" && ext != ".png") return false;
  // Nine digits are at most 999999999, which fits a 32-bit long, so std::stol cannot throw out of
  // range.
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *set = prefix == "alpha" ? 1 : 0;
  *index = std::stol(digits);
  return true;
}

}  // namespace

// A directory is listed in no particular order, so the files go through maps sorted by index
// before they become lists. Files with other names are skipped. A failure in the alpha set comes
// after "colour" was written, so |settings| is not to be used after false.
bool ListFolderImages(const std::string& folder, nlohmann::json* settings, std::string* error) {
  std::map<long, std::string> sets[2];
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Fail(error, "cannot list " + folder + ": " + ec.message());
  for (const auto& entry : it) {
    int set = 0;
    long index = 0;
    if (!ParseViewName(entry.path().filename().string(), &set, &index)) continue;
    // Catches two spellings of one view, such as colour_1.jpg and color_01.png, which both parse
    // to set 0, index 1.
    if (!sets[set].emplace(index, entry.path().string()).second)
      return Fail(error, folder + ": two files for " + (set ? "alpha " : "colour ") + std::to_string(index));
  }
  for (int set = 0; set < 2; ++set) {
    long expected = 0;
    nlohmann::json list = nlohmann::json::array();
    // Keys come in ascending order, so the first mismatch is the first gap: with files 0, 1 and 3,
    // index 3 meets expected 2 and colour_2 is reported.
    for (const auto& [index, path] : sets[set]) {
      if (index != expected)
        return Fail(error, folder + ": " + (set ? "alpha_" : "colour_") + std::to_string(expected) +
                               " is missing");
      list.push_back(path);
      ++expected;
    }
    if (set == 0 && list.empty()) return Fail(error, folder + ": no colour_<n> images");
    // Without alpha files an "alpha" entry already in |settings| stays as it was.
    if (!list.empty()) (*settings)[set ? "alpha" : "colour"] = list;
  }
  return true;
}

// Builds everything in local objects and moves the result out as the last step, so |content| is
// unchanged after a failure.
bool PackContent(const nlohmann::json& s, const std::string& base, OvlContent* content,
                 std::string* error) {
  if (!s.is_object()) return Fail(error, "settings must be a JSON object");
  std::vector<std::string> colourPaths, alphaPaths;
  if (!PathList(s, "colour", base, &colourPaths, error) || !PathList(s, "alpha", base, &alphaPaths, error))
    return false;
  if (colourPaths.empty()) return Fail(error, "no colour images given");
  if (!alphaPaths.empty() && alphaPaths.size() != colourPaths.size())
    return Fail(error, std::to_string(colourPaths.size()) + " colour images but " +
                           std::to_string(alphaPaths.size()) + " alpha images");
  const std::size_t n = colourPaths.size();
  if (n > 100000) return Fail(error, "too many views");

  int quality = 90;
  if (!Setting(s, "quality", 90, &quality, error)) return false;
  if (quality < 1 || quality > 100) return Fail(error, "quality must be 1 to 100");

  // With 360 views the front is view 180 and the side is view 90. With fewer than four views the
  // side is view 0, and with a single view both are view 0.
  const std::size_t front = n / 2, side = n / 4;
  std::vector<Bytes> colours(n), masks(n);
  Picture frontColour, frontMask, sideMask;
  for (std::size_t i = 0; i < n; ++i) {
    const bool needed = i == front || i == side;
    LoadedImage colour, mask;
    if (!LoadView(colourPaths[i], 0, needed, quality, &colour, error)) return false;
    // Without an alpha list each colour PNG is read a second time for its alpha channel. Masks are
    // encoded at a fixed 95; the "quality" setting reaches colour images alone.
    if (alphaPaths.empty()) {
      if (!IsPng(colourPaths[i]))
        return Fail(error, colourPaths[i] + ": no alpha images given, and a JPEG has no alpha channel");
      if (!LoadPng(colourPaths[i], 2, 95, &mask, error)) return false;
    } else if (!LoadView(alphaPaths[i], 1, needed, 95, &mask, error)) {
      return false;
    }
    // The pictures are copied, not moved, because one view can be both front and side and the test
    // below may need the same mask again.
    if (i == front) {
      frontColour = colour.picture;
      frontMask = mask.picture;
    }
    if (i == side) sideMask = mask.picture;
    colours[i] = std::move(colour.datastream);
    masks[i] = std::move(mask.datastream);
  }

  OvlContent c;
  OvlHeader& h = c.header;
  std::string type, name, line3, objectName, meshPath;
  double height, width, randomMin, randomMax, centre;
  std::uint32_t kind;
  std::int32_t brightness;
  const double aspect = frontColour.height > 0 ? double(frontColour.width) / frontColour.height : 1.0;
  // The order of this chain matters: || runs the calls from left to right, and later fallbacks use
  // values set by earlier ones. "name" must precede "objectName" and "id2", and "height" must
  // precede "width" and the random limits. A height of 2 with a front image of 300 x 600 gives
  // width 1, randomMin 1.9 and randomMax 2.1.
  if (!Setting(s, "type", std::string("People"), &type, error) ||
      !Setting(s, "name", std::string("Unnamed"), &name, error) ||
      !Setting(s, "line3", std::string(), &line3, error) ||
      !Setting(s, "objectName", name, &objectName, error) ||
      !Setting(s, "kind", 1u, &kind, error) ||
      !Setting(s, "height", 1.75, &height, error) ||
      !Setting(s, "width", height * aspect, &width, error) ||
      !Setting(s, "randomMin", height * 0.95, &randomMin, error) ||
      !Setting(s, "randomMax", height * 1.05, &randomMax, error) ||
      !Setting(s, "brightness", 80, &brightness, error) ||
      !Setting(s, "mesh", std::string(), &meshPath, error) ||
      !Setting(s, "centerOffset", CentreOffsetFromMask(frontMask), &centre, error) ||
      !Setting(s, "id1", Fnv1a(type), &h.contentId1, error) ||
      !Setting(s, "id2", Fnv1a(name), &h.contentId2, error))
    return false;
  if (brightness < 0 || brightness > 100) return Fail(error, "brightness must be 0 to 100");
  h.kind = kind;
  h.height = height;
  h.width = width;
  h.randomHeightMin = randomMin;
  h.randomHeightMax = randomMax;
  h.brightness = brightness;
  c.contentType = type;
  c.name = name;
  c.line3 = line3;
  c.objectName = objectName;
  c.centreRecord = {centre, 0, 0};
  if (!meshPath.empty()) {
    // Resolved by the same rule as the image paths in PathList.
    if (!fs::path(meshPath).is_absolute() && !base.empty()) meshPath = (fs::path(base) / meshPath).string();
    if (!ReadObjIconMesh(meshPath, &c, error)) return false;
  } else {
    // The proportions come from the final width and height, so a "width" setting reshapes the icon
    // as well. A height of 0 falls back to the image's aspect instead of dividing by it.
    SilhouetteIconMesh(frontMask, sideMask, height != 0 ? width / height : aspect, centre, 12, &c);
  }
  c.preview = MakePreviewBlock(frontColour, frontMask);
  AssignViewImages(std::move(colours), std::move(masks), &c);
  // Runs last because it needs the mesh, preview and view images in place.
  if (!ValidateOvlContent(c, error)) return false;
  *content = std::move(c);
  return true;
}
