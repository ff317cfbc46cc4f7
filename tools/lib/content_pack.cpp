/*
 * Builds a complete OvlContent from a JSON recipe. ListFolderImages can fill the recipe's colour
 * and alpha lists from a folder; PackContent reads them, plans which photograph each ring image
 * shows, makes a mask for each photograph, and turns both into JPEG streams. The front and side
 * views then supply the preview, centre offset and icon mesh. ReadViewAt serves both passes over
 * the photographs and holds them to one pixel size. Errors travel through PackReport, whose
 * badInput flag marks trouble with the user's pictures or mesh as opposed to a wrong setting. The
 * caller's content is replaced only after validation.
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
#include "photo_input.h"
#include "photo_masks.h"
#include "photo_ring.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool Fail(std::string* error, const std::string& text) {
  // A null error is allowed; returning false lets callers fail in a single return statement.
  if (error) *error = text;
  return false;
}

bool BadInput(PackReport* report, const std::string& text) {
  report->error = text;
  report->badInput = true;
  return false;
}

std::string Lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 may be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The 32-bit FNV-1a hash gives a text the same identity on every run. It works on bytes, so case
// counts, and the multiplication is meant to wrap.
std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

bool IsJpegName(const std::string& path) {
  const std::string ext = Lower(fs::path(path).extension().string());
  return ext == ".jpg" || ext == ".jpeg";
}

bool IsPhotographName(const std::string& fileName) {
  const std::string ext = Lower(fs::path(fileName).extension().string());
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".tif" || ext == ".tiff";
}

template <typename T>
bool Setting(const nlohmann::json& s, const char* key, T fallback, T* out, std::string* error) {
  *out = fallback;
  // An absent key is no error and leaves the fallback in place. A present key must convert to T;
  // the library converts between number types, so 80.5 read as an int gives 80.
  if (!s.contains(key)) return true;
  try {
    *out = s.at(key).get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return Fail(error, std::string("setting \"") + key + "\" has the wrong type");
  }
}

// Relative names are taken from the recipe's folder; absolute names, and any name when no base is
// given, stay as they are.
std::string Resolve(const std::string& path, const std::string& base) {
  const fs::path p = path;
  return (p.is_absolute() || base.empty() ? p : fs::path(base) / p).string();
}

bool PathList(const nlohmann::json& s, const char* key, const std::string& base,
              std::vector<std::string>* out, std::string* error) {
  out->clear();
  // A missing list is reported as an empty one, and the caller decides whether that is acceptable.
  // Order is kept, because photographs and masks are paired by position.
  if (!s.contains(key)) return true;
  const nlohmann::json& list = s.at(key);
  if (!list.is_array()) return Fail(error, std::string("setting \"") + key + "\" must be a list of files");
  for (const auto& item : list) {
    if (!item.is_string()) return Fail(error, std::string("setting \"") + key + "\" must list file names");
    out->push_back(Resolve(item.get<std::string>(), base));
  }
  return true;
}

// Parses "<prefix>_<digits>.<ext>" (any case): set 0 colour, 1 alpha.
bool ParseViewName(const std::string& fileName, int* set, long* index) {
  const std::string name = Lower(fileName);
  const std::size_t underscore = name.find('_');
  const std::size_t dot = name.rfind('.');
  // The first underscore and the last dot must enclose at least one character. "colour_012.jpg"
  // gives set 0 and index 12, while "colour_1_mask.png" fails the digit test below.
  if (underscore == std::string::npos || dot == std::string::npos || dot <= underscore + 1) return false;
  const std::string prefix = name.substr(0, underscore);
  const std::string digits = name.substr(underscore + 1, dot - underscore - 1);
  if (prefix != "colour" && prefix != "color" && prefix != "alpha") return false;
  if (!IsPhotographName(name)) return false;
  // Nine digits at most keep the value within a 32-bit long, so stol cannot throw for range.
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *set = prefix == "alpha" ? 1 : 0;
  *index = std::stol(digits);
  return true;
}

// Name order with runs of digits compared by value: "v2" before "v10".
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      // Leading zeros are passed over and the longer remaining run is the larger number; runs of
      // equal length compare as text. Nothing is converted to an integer, so long digit runs
      // cannot overflow.
      std::size_t i2 = i, j2 = j;
      while (i2 < a.size() && a[i2] == '0') ++i2;
      while (j2 < b.size() && b[j2] == '0') ++j2;
      std::size_t ie = i2, je = j2;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      if (ie - i2 != je - j2) return ie - i2 < je - j2;
      const int byDigits = a.compare(i2, ie - i2, b, j2, je - j2);
      if (byDigits != 0) return byDigits < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // When one name is used up, the shorter remainder comes first. "v02" and "v2" count as equal,
  // each being not less than the other.
  return a.size() - i < b.size() - j;
}

bool ListNumberedViews(const std::string& folder, const std::map<long, std::string> (&sets)[2],
                       nlohmann::json* settings, std::string* error) {
  for (int set = 0; set < 2; ++set) {
    long expected = 0;
    nlohmann::json list = nlohmann::json::array();
    // The map runs in index order, so the first difference from the running count is the first
    // gap: 0, 1, 3 reports 2 as missing. Numbering has to start at 0.
    for (const auto& [index, path] : sets[set]) {
      if (index != expected)
        return Fail(error, folder + ": " + (set ? "alpha_" : "colour_") + std::to_string(expected) + " is missing");
      list.push_back(path);
      ++expected;
    }
    // An empty set leaves its setting alone. Whether both sets are equally long is checked later
    // in PackContent.
    if (!list.empty()) (*settings)[set ? "alpha" : "colour"] = list;
  }
  return true;
}

// How each photograph's mask is made.
struct MaskSource {
  enum Kind { kAlpha, kFile, kKey, kPlate } kind = kAlpha;
  std::uint8_t key[3] = {0, 0, 0};
  double tolerance = 40;
  // Read once by ReadMaskSource and then compared with every photograph, so it stays in memory for
  // the whole run.
  Picture plate;
  std::string platePath;
};

// One photograph read with its mask, at the photograph's own size.
struct ReadView {
  Photograph photo;
  Picture mask;
};

// A width of 0 means that no size is known yet: the first photograph sets it and all later ones
// must match, including those read again in a second pass. The mask list is indexed only for mask
// files, where PackContent has made both lists equally long. With needSubject an empty mask is an
// error whatever its source.
bool ReadViewAt(std::size_t i, const std::vector<std::string>& colourPaths, const std::vector<std::string>& maskPaths,
                const MaskSource& source, bool needSubject, int* width, int* height, ReadView* out,
                PackReport* report) {
  const std::string& path = colourPaths[i];
  std::string why;
  if (!ReadPhotograph(path, &out->photo, &why)) return BadInput(report, why);
  const Picture& rgba = out->photo.rgba;
  if (*width == 0) {
    *width = rgba.width;
    *height = rgba.height;
  } else if (rgba.width != *width || rgba.height != *height) {
    return BadInput(report, path + ": " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height) +
                                " pixels, but " + colourPaths[0] + " has " + std::to_string(*width) + " x " +
                                std::to_string(*height) + " (every photograph must have one size)");
  }
  switch (source.kind) {
    case MaskSource::kFile: {
      Photograph maskFile;
      if (!ReadPhotograph(maskPaths[i], &maskFile, &why)) return BadInput(report, why);
      // Mask and photograph are combined pixel by pixel further on, so equal proportions are not
      // enough.
      if (maskFile.rgba.width != rgba.width || maskFile.rgba.height != rgba.height)
        return BadInput(report, maskPaths[i] + ": " + std::to_string(maskFile.rgba.width) + " x " +
                                    std::to_string(maskFile.rgba.height) + " pixels, but its photograph " + path +
                                    " has " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height));
      out->mask = MaskFromMaskFile(maskFile.rgba);
      break;
    }
    case MaskSource::kKey:
      out->mask = MaskFromKey(rgba, source.key, source.tolerance);
      break;
    case MaskSource::kPlate:
      // The check has to wait until here because the photograph's size is not known when the plate
      // is read.
      if (source.plate.width != rgba.width || source.plate.height != rgba.height)
        return BadInput(report, source.platePath + ": " + std::to_string(source.plate.width) + " x " +
                                    std::to_string(source.plate.height) + " pixels, but the photograph " + path +
                                    " has " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height));
      out->mask = MaskFromPlate(rgba, source.plate, source.tolerance);
      break;
    case MaskSource::kAlpha:
      if (!out->photo.hasAlpha)
        return BadInput(report, path + ": has no alpha channel for a mask (give mask files, --key-colour or --plate)");
      out->mask = MaskFromAlpha(rgba);
      break;
  }
  // A key or a plate that takes everything for backdrop is a mistake of the
  // recipe; so is a view without subject when views are aligned by their
  // subjects. Otherwise an empty mask is what the user gave.
  if ((source.kind == MaskSource::kKey || source.kind == MaskSource::kPlate || needSubject) &&
      MaskBounds(out->mask).empty()) {
    std::string what;
    if (source.kind == MaskSource::kKey)
      what = "the key colour " + std::to_string(source.key[0]) + "," + std::to_string(source.key[1]) + "," +
             std::to_string(source.key[2]) + " with tolerance " + std::to_string(int(source.tolerance)) +
             " leaves no subject";
    else if (source.kind == MaskSource::kPlate)
      what = "the plate " + source.platePath + " leaves no subject";
    else if (source.kind == MaskSource::kFile)
      what = "its mask file " + maskPaths[i] + " holds no subject to align";
    else
      what = "its alpha channel holds no subject to align";
    return BadInput(report, path + ": " + what);
  }
  return true;
}

Picture Rgb(const Picture& rgba) {
  // Expects four bytes a pixel and drops the fourth, since the encoder is handed three.
  Picture rgb{rgba.width, rgba.height, 3, std::vector<std::uint8_t>(std::size_t(rgba.width) * rgba.height * 3)};
  for (std::size_t p = 0; p < std::size_t(rgba.width) * rgba.height; ++p)
    for (int c = 0; c < 3; ++c) rgb.pixels[p * 3 + c] = rgba.pixels[p * 4 + c];
  return rgb;
}

// A JPEG file's bytes when they can be stored as they are: a datastream in
// the form the readers decode, cut at its end-of-image marker.
bool StoredJpeg(const std::string& path, Bytes* out) {
  // A false result is no failure: the caller encodes the decoded pixels instead. Storing the
  // file's own bytes spares the picture a second lossy compression.
  if (!IsJpegName(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The extra parentheses around the first iterator keep this line from being read as a function
  // declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const JpegScan scan = ScanJpegBytes(bytes.data(), bytes.size());
  std::string why;
  if (!scan.ok || !IsOvlDatastreamForm(scan, &why)) return false;
  bytes.resize(static_cast<std::size_t>(scan.length));
  *out = std::move(bytes);
  return true;
}

bool Encode(const Picture& picture, int quality, const std::string& what, Bytes* out, PackReport* report) {
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* pixels = picture.pixels.data();
  // Grey is spread over three equal bytes for the encoder. Pictures with any other channel count
  // are passed on unchanged and so must have three.
  if (picture.channels == 1) {
    rgb.resize(picture.pixels.size() * 3);
    for (std::size_t p = 0; p < picture.pixels.size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = picture.pixels[p];
    // Points into the local buffer, which therefore has to live until the encoder returns.
    pixels = rgb.data();
  }
  std::string why;
  if (!EncodeJpegBytes(pixels, picture.width, picture.height, quality, out, &why)) {
    // Sets the error without badInput, because failing to encode is not the photograph's fault.
    report->error = what + ": " + why;
    return false;
  }
  return true;
}

bool ReadMaskSource(const nlohmann::json& s, const std::string& base, bool haveMaskFiles, MaskSource* source,
                    PackReport* report) {
  std::string error;
  // The first source found wins, in the order mask files, key colour, plate, alpha channel. With
  // mask files the remaining mask settings are not even checked.
  if (haveMaskFiles) {
    source->kind = MaskSource::kFile;
    return true;
  }
  if (!Setting(s, "keyTolerance", 40.0, &source->tolerance, &report->error)) return false;
  // Stated as the accepted range and negated, so that a value that is not a number is refused as
  // well.
  if (!(source->tolerance >= 0 && source->tolerance <= 442)) return Fail(&report->error, "the key tolerance must be 0 to 442");
  if (s.contains("keyColour")) {
    std::vector<int> key;
    // Read as int so that 300 is refused by the range test and does not wrap when it is narrowed
    // to a byte.
    if (!Setting(s, "keyColour", std::vector<int>{}, &key, &report->error)) return false;
    if (key.size() != 3 || std::any_of(key.begin(), key.end(), [](int v) { return v < 0 || v > 255; }))
      return Fail(&report->error, "the key colour takes three values R,G,B of 0 to 255");
    source->kind = MaskSource::kKey;
    for (int c = 0; c < 3; ++c) source->key[c] = static_cast<std::uint8_t>(key[std::size_t(c)]);
    return true;
  }
  std::string plate;
  if (!Setting(s, "plate", std::string(), &plate, &report->error)) return false;
  if (!plate.empty()) {
    source->kind = MaskSource::kPlate;
    source->platePath = Resolve(plate, base);
    Photograph photo;
    // The plate is a picture from the user, so a failed read counts as bad input, unlike the
    // setting errors above.
    if (!ReadPhotograph(source->platePath, &photo, &error)) return BadInput(report, error);
    source->plate = std::move(photo.rgba);
    return true;
  }
  source->kind = MaskSource::kAlpha;
  return true;
}

}  // namespace

bool ListFolderImages(const std::string& folder, nlohmann::json* settings, std::string* error,
                      const std::string& exclude) {
  std::map<long, std::string> sets[2];
  std::vector<std::string> photographs;
  std::map<std::string, std::string> masks;  // photograph stem -> mask file
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Fail(error, "cannot list " + folder + ": " + ec.message());
  std::error_code same;
  for (const auto& entry : it) {
    const std::string fileName = entry.path().filename().string();
    // Compares the files themselves and not the spelling of their paths. The error_code form does
    // not throw, and a comparison that fails leaves the entry in the list.
    if (!exclude.empty() && fs::equivalent(entry.path(), exclude, same)) continue;
    int set = 0;
    long index = 0;
    if (ParseViewName(fileName, &set, &index)) {
      // Different names can carry one index, such as "colour_1.jpg" and "colour_01.png"; picking
      // either would depend on directory order.
      if (!sets[set].emplace(index, entry.path().string()).second)
        return Fail(error, folder + ": two files for " + (set ? "alpha " : "colour ") + std::to_string(index));
      continue;
    }
    if (!IsPhotographName(fileName)) continue;
    const std::string stem = entry.path().stem().string();
    // Something must stand before the suffix, so a file called just "_mask.png" counts as a
    // photograph. The suffix may be in any case, but the stem must match its photograph exactly:
    // "cat_mask.png" belongs to "cat.jpg".
    if (stem.size() > 5 && Lower(stem.substr(stem.size() - 5)) == "_mask") {
      if (!masks.emplace(stem.substr(0, stem.size() - 5), entry.path().string()).second)
        return Fail(error, folder + ": two mask files for " + stem.substr(0, stem.size() - 5));
      continue;
    }
    photographs.push_back(entry.path().string());
  }
  // Numbered images take precedence, and any other photographs in the folder are then ignored.
  if (!sets[0].empty()) return ListNumberedViews(folder, sets, settings, error);
  if (!sets[1].empty()) return Fail(error, folder + ": alpha_<n> masks but no colour_<n> images");
  if (photographs.empty())
    return Fail(error, folder + ": no photographs (colour_<n> images, or .jpg, .jpeg, .png, .tif, .tiff files)");
  // Directory order is unspecified, while the order of this list becomes the order of steps round
  // the ring. Only the file names are compared.
  std::sort(photographs.begin(), photographs.end(), [](const std::string& a, const std::string& b) {
    return NaturalLess(fs::path(a).filename().string(), fs::path(b).filename().string());
  });
  nlohmann::json colour = nlohmann::json::array(), alpha = nlohmann::json::array();
  for (const std::string& p : photographs) {
    colour.push_back(p);
    const auto mask = masks.find(fs::path(p).stem().string());
    // Either all photographs have a mask or none has. A used mask is erased, so one still waiting
    // or one already listed shows that this photograph should have had its own. With "cat.jpg" and
    // "cat.png" sharing a mask, the second finds none and is refused.
    if (mask != masks.end()) {
      alpha.push_back(mask->second);
      masks.erase(mask);
    } else if (!masks.empty() || !alpha.empty()) {
      return Fail(error, p + ": no mask file " + fs::path(p).stem().string() + "_mask.* beside it, as the others have");
    }
  }
  // Reached with leftovers only when each photograph found its mask, so what remains belongs to
  // none.
  if (!masks.empty()) return Fail(error, masks.begin()->second + ": a mask file without its photograph");
  (*settings)["colour"] = colour;
  if (!alpha.empty()) (*settings)["alpha"] = alpha;
  return true;
}

bool ApplySubjectSettings(const nlohmann::json& s, double defaultHeight, double imagePerSubject, double aspect,
                          OvlContent* content, std::string* error) {
  OvlHeader& h = content->header;
  std::string type, name, line3, objectName;
  double subjectHeight, width, randomMin, randomMax;
  std::uint32_t kind;
  std::int32_t brightness;
  // The chain runs from left to right and stops at the first failure; the name has to be read
  // before it can serve as the fallback for the object name.
  if (!Setting(s, "type", std::string("People"), &type, error) ||
      !Setting(s, "name", std::string("Unnamed"), &name, error) ||
      !Setting(s, "line3", std::string(), &line3, error) ||
      !Setting(s, "objectName", name, &objectName, error) ||
      !Setting(s, "kind", 1u, &kind, error) ||
      !Setting(s, "height", defaultHeight, &subjectHeight, error))
    return false;
  // The header holds the height of the image, not of the subject: a subject of 1.8 in an image
  // 1.25 times as tall gives 2.25.
  const double height = subjectHeight * imagePerSubject;
  // Width and random range default to values derived from the height: height 2 with aspect 0.5
  // gives width 1 and a range of 1.9 to 2.1.
  if (!Setting(s, "width", height * aspect, &width, error) ||
      !Setting(s, "randomMin", height * 0.95, &randomMin, error) ||
      !Setting(s, "randomMax", height * 1.05, &randomMax, error) ||
      !Setting(s, "brightness", 80, &brightness, error) ||
      !Setting(s, "id1", Fnv1a(type), &h.contentId1, error) ||
      !Setting(s, "id2", Fnv1a(name), &h.contentId2, error))
    return false;
  if (brightness < 0 || brightness > 100) return Fail(error, "brightness must be 0 to 100");
  // Both identity words are in the header by now, but the other fields are stored only once all
  // settings have been read and the brightness has passed.
  h.kind = kind;
  h.height = height;
  h.width = width;
  h.randomHeightMin = randomMin;
  h.randomHeightMax = randomMax;
  h.brightness = brightness;
  content->contentType = type;
  content->name = name;
  content->line3 = line3;
  content->objectName = objectName;
  return true;
}

bool PackContent(const nlohmann::json& s, const std::string& base, OvlContent* content, PackReport* report) {
  if (!s.is_object()) return Fail(&report->error, "settings must be a JSON object");
  std::vector<std::string> colourPaths, maskPaths;
  if (!PathList(s, "colour", base, &colourPaths, &report->error) ||
      !PathList(s, "alpha", base, &maskPaths, &report->error))
    return false;
  if (colourPaths.empty()) return BadInput(report, "no photographs given");
  // Mask i belongs to photograph i, so a partial mask list has no meaning.
  if (!maskPaths.empty() && maskPaths.size() != colourPaths.size())
    return BadInput(report, std::to_string(colourPaths.size()) + " photographs but " +
                                std::to_string(maskPaths.size()) + " mask files");
  if (colourPaths.size() > std::size_t(kMaxPackViews))
    return BadInput(report, std::to_string(colourPaths.size()) + " photographs, more than " +
                                std::to_string(kMaxPackViews));
  const std::size_t n = colourPaths.size();

  int quality = 90, alignHeight = 0, views = 0;
  bool align = false, anglesFromNames = false;
  if (!Setting(s, "quality", 90, &quality, &report->error) || !Setting(s, "align", false, &align, &report->error) ||
      !Setting(s, "alignHeight", 0, &alignHeight, &report->error) ||
      !Setting(s, "anglesFromNames", false, &anglesFromNames, &report->error) ||
      !Setting(s, "views", 0, &views, &report->error))
    return false;
  if (quality < 1 || quality > 100) return Fail(&report->error, "quality must be 1 to 100");
  if (alignHeight < 0 || alignHeight > 16384) return Fail(&report->error, "the aligned height must be 1 to 16384 pixels");
  // Zero is let through here and for the aligned height, as it stands for a setting that was not
  // given.
  if (views < 0 || views > kMaxPackViews)
    return Fail(&report->error, "views must be 1 to " + std::to_string(kMaxPackViews));
  MaskSource masks;
  if (!ReadMaskSource(s, base, !maskPaths.empty(), &masks, report)) return false;

  // Which photograph each image of the ring shows.
  RingPlan ring;
  if (anglesFromNames) {
    std::vector<double> angles;
    std::vector<std::string> names;
    // With angles in the names, the order of the files does not decide the order of the ring. A
    // single name without an angle stops the whole pack.
    for (const std::string& path : colourPaths) {
      double angle = 0;
      if (!AngleFromName(fs::path(path).filename().string(), &angle))
        return BadInput(report, path + ": no angle in its name (--angles-from-names reads the last number)");
      angles.push_back(angle);
      names.push_back(fs::path(path).filename().string());
    }
    std::string why;
    if (!RingByAngles(angles, names, views, kMaxPackViews, &ring, &why)) return BadInput(report, why);
  } else {
    // In this mode the count follows from the photographs, so a views setting may only confirm it.
    if (views != 0 && views != static_cast<int>(n))
      return BadInput(report, "views " + std::to_string(views) + " given for " + std::to_string(n) +
                                  " photographs (without --angles-from-names each photograph is one step)");
    ring = RingInOrder(static_cast<int>(n));
  }
  report->warnings.insert(report->warnings.end(), ring.warnings.begin(), ring.warnings.end());
  // Half a turn from the back is the front, and a quarter turn is the view from +X. With 8 steps
  // these are images 4 and 2. The ring maps image numbers to photographs, which may be in another
  // order.
  const std::size_t frontPhoto = static_cast<std::size_t>(ring.photoOfImage[std::size_t(ring.steps / 2)]);
  const std::size_t sidePhoto = static_cast<std::size_t>(ring.photoOfImage[std::size_t(ring.steps / 4)]);

  // With alignment a first pass finds every view's subject; the photographs
  // are read again in the second, so only one is held at a time.
  int width = 0, height = 0;
  std::vector<SubjectBounds> bounds(n);
  Alignment alignment;
  if (align) {
    for (std::size_t i = 0; i < n; ++i) {
      // Declared inside the loop so that the pixels are released before the next photograph is
      // read; only the bounds are kept.
      ReadView view;
      if (!ReadViewAt(i, colourPaths, maskPaths, masks, align, &width, &height, &view, report)) return false;
      bounds[i] = MaskBounds(view.mask);
    }
    // The plan needs the bounds of all views, which is why nothing can be encoded during the first
    // pass. The height was set by that pass.
    alignment = PlanAlignment(bounds, height, alignHeight);
  }

  std::vector<Bytes> colours(n), maskStreams(n);
  Picture frontColour, frontMask, sideMask;
  for (std::size_t i = 0; i < n; ++i) {
    ReadView view;
    if (!ReadViewAt(i, colourPaths, maskPaths, masks, align, &width, &height, &view, report)) return false;
    Picture colour = Rgb(view.photo.rgba);
    Picture mask = std::move(view.mask);
    if (align) {
      // Colour and mask move by the same bounds and plan, so they still cover each other
      // afterwards.
      colour = AlignView(colour, bounds[i].bottom, alignment);
      mask = AlignView(mask, bounds[i].bottom, alignment);
    }
    // Aligned pixels no longer match the file, so its bytes may be stored only without alignment.
    // Otherwise this falls back to encoding when the file is no JPEG or not in the required form.
    if (align || !StoredJpeg(colourPaths[i], &colours[i])) {
      if (!Encode(colour, quality, colourPaths[i], &colours[i], report)) return false;
    }
    // Only a mask that came from a file has bytes that could be stored; key, plate and alpha masks
    // exist only as pixels.
    if (align || masks.kind != MaskSource::kFile || !StoredJpeg(maskPaths[i], &maskStreams[i])) {
      // Masks use a fixed quality of 95; the quality setting applies to the colour images alone.
      if (!Encode(mask, 95, maskPaths.empty() ? colourPaths[i] : maskPaths[i], &maskStreams[i], report)) return false;
    }
    // These views are copied because the pictures end with this pass. One photograph may serve as
    // both front and side, so the two tests are independent.
    if (i == frontPhoto) {
      frontColour = colour;
      frontMask = mask;
    }
    if (i == sidePhoto) sideMask = mask;
  }

  OvlContent c;
  std::string meshPath;
  double centre;
  std::string* error = &report->error;
  // Taken from the front picture and not from the width and height above, because alignment may
  // have changed the size.
  const double aspect = frontColour.height > 0 ? double(frontColour.width) / frontColour.height : 1.0;
  // Fills the header that the next lines read. The factor 1.0 takes the image to be exactly as
  // tall as the subject.
  if (!ApplySubjectSettings(s, 1.75, 1.0, aspect, &c, error) ||
      !Setting(s, "mesh", std::string(), &meshPath, error) ||
      !Setting(s, "centerOffset", CentreOffsetFromMask(frontMask), &centre, error))
    return false;
  const double height3d = c.header.height, width3d = c.header.width;
  c.centreRecord = {centre, 0, 0};
  if (!meshPath.empty()) {
    // Goes through Fail inside the reader, so the flag for bad input has to be set here.
    if (!ReadObjIconMesh(Resolve(meshPath, base), &c, error)) {
      report->badInput = true;
      return false;
    }
  } else {
    // The silhouettes follow the width and height in the header, which settings may have changed,
    // so that the mesh has the figure's proportions. A zero height falls back to the picture's
    // aspect.
    SilhouetteIconMesh(frontMask, sideMask, height3d != 0 ? width3d / height3d : aspect, centre, 12, &c);
  }
  c.preview = MakePreviewBlock(frontColour, frontMask);
  // Moves the streams away, so neither list may be used after this line.
  AssignRingImages(std::move(colours), std::move(maskStreams), ring.photoOfImage, &c);
  // Checks the local copy, so a failure here leaves the caller's content untouched.
  if (!ValidateOvlContent(c, error)) return false;
  *content = std::move(c);
  return true;
}
