/*
 * Gathers the problems of a render as lines of text, without repeats. They come from two sources:
 * message boxes in the responder log, and maps that have a name but no bitmap. The log is read
 * through one shared cursor, so the first method to read a message decides which node it is told
 * with. NodeEvaluated holds messages by node until NodeRendered adds the content's name, and Lines
 * tells those still held.
 */
#include "render_report.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "inode.h"
#include "ovl_format.h"
#include "platform/file_io.h"
#include "platform/responder.h"
#include "render_loop.h"

namespace {

// A proxy's name ends in the channel letter, three digits and ".ovl".
constexpr std::size_t kProxyTail = 8;
// A proxy holds one path; anything larger is not one.
constexpr std::size_t kMaxProxyBytes = 4096;

bool EndsInOvl(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string ext = name.substr(name.size() - 3);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "ovl";
}

// The first line of a small regular file; false when it cannot be read.
bool ReadFirstLine(const std::string& path, std::string* line) {
  std::int64_t size = 0;
  std::FILE* f = ReadStreamOf(OpenRegularFile(path.c_str(), &size));
  if (f == nullptr) return false;
  // The size is tested before reading: 4096 bytes pass, 4097 do not. An empty file succeeds with
  // an empty line, which the caller has to test for.
  bool ok = size >= 0 && static_cast<std::uint64_t>(size) <= kMaxProxyBytes;
  if (ok) {
    char buffer[kMaxProxyBytes + 1] = {};
    const std::size_t n = std::fread(buffer, 1, kMaxProxyBytes, f);
    line->assign(buffer, n);
    const std::size_t end = line->find_first_of("\r\n");
    if (end != std::string::npos) line->resize(end);
  }
  std::fclose(f);
  return ok;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// For "walla003.ovl" the eighth character from the end is 'a' and the next three are "003", giving
// "image 3 of the alpha set", with |file| replaced by the path on the proxy's first line. Each
// early return leaves |file| as the name given and |image| empty.
MapFileDescription DescribeMapFile(const std::string& name) {
  MapFileDescription d;
  d.file = name;
  if (name.size() < kProxyTail || !EndsInOvl(name)) return d;
  const char channel = name[name.size() - kProxyTail];
  const std::string digits = name.substr(name.size() - 7, 3);
  if ((channel != '0' && channel != 'a') || !std::isdigit(static_cast<unsigned char>(digits[0])) ||
      !std::isdigit(static_cast<unsigned char>(digits[1])) || !std::isdigit(static_cast<unsigned char>(digits[2])))
    return d;
  // A content file can have a name of the same shape, such as "wall0001.ovl", so this is asked
  // before the file is read as text.
  if (IsOvlContentFile(name.c_str())) return d;
  std::string ovl;
  if (!ReadFirstLine(name, &ovl) || ovl.empty()) return d;
  d.file = ovl;
  d.image = "image " + std::to_string(std::stoi(digits)) + " of the " + (channel == 'a' ? "alpha" : "colour") + " set";
  return d;
}

// The cursor starts at the log's present end, so messages shown before this report existed stay
// out of it.
RenderReport::RenderReport() : messagesSeen_(GetResponderLog().size()) {}

// The set decides whether a line is new; the vector keeps the order of first appearance.
void RenderReport::Add(const std::string& line) {
  if (reported_.insert(line).second) lines_.push_back(line);
}

// The result is cached, fallback included, so a file's catalog entry is read once per report.
// Without a usable name there, "maps/brick.ovl" is called "brick".
std::string RenderReport::ContentName(const std::string& file) {
  auto it = contentNames_.find(file);
  if (it != contentNames_.end()) return it->second;
  OvlHeader header;
  OvlTextLines text;
  std::string name;
  if (ReadOvlCatalogEntry(file.c_str(), &header, &text) && text.name[0] != '\0') name = text.name;
  if (name.empty()) name = std::filesystem::path(file).stem().string();
  contentNames_[file] = name;
  return name;
}

// Moves the cursor past every record, whatever its kind, so a second call returns nothing until
// the log grows.
std::vector<std::string> RenderReport::NewMessages() {
  std::vector<std::string> captions;
  const std::vector<ResponderRecord>& log = GetResponderLog();
  for (; messagesSeen_ < log.size(); ++messagesSeen_) {
    const ResponderRecord& r = log[messagesSeen_];
    if (r.kind == ResponderRecord::Kind::MessageBox) captions.push_back(r.caption);
  }
  return captions;
}

// Call this before a node is evaluated, or messages already waiting will be told as that node's.
void RenderReport::TakeLooseMessages() {
  for (const std::string& caption : NewMessages()) Add("a plug-in showed " + Quoted(caption));
}

void RenderReport::NodeEvaluated(INode* node) {
  std::vector<std::string> captions = NewMessages();
  if (captions.empty() || node == nullptr) return;
  auto& held = held_[node];
  // The name is stored now so that Lines can use it without touching the node again.
  held.first = node->GetName();
  held.second.insert(held.second.end(), captions.begin(), captions.end());
}

// Doesn't read the log itself: messages not yet taken from it are missing from the result.
// Clearing |held_| keeps a later call from going through the same captions again.
const std::vector<std::string>& RenderReport::Lines() {
  for (const auto& [node, held] : held_) {
    for (const std::string& caption : held.second) Add("node " + Quoted(held.first) + ": a plug-in showed " + Quoted(caption));
  }
  held_.clear();
  return lines_;
}

void RenderReport::NodeRendered(const RenderedNode& n) {
  const std::string node = "node " + Quoted(n.node != nullptr ? n.node->GetName() : "");
  auto about = [&](const MapFileDescription& d) {
    return node + ", content " + Quoted(ContentName(d.file)) + ": '" + d.file + "'";
  };
  std::vector<std::string> captions;
  auto held = held_.find(n.node);
  if (held != held_.end()) {
    captions = std::move(held->second.second);
    // Erased so that Lines does not tell these captions a second time without their content.
    held_.erase(held);
  }
  const std::vector<std::string> now = NewMessages();
  // Captions held from evaluation come first, then those logged since, which keeps them in the
  // order shown.
  captions.insert(captions.end(), now.begin(), now.end());
  if (!captions.empty()) {
    // A message is told with the content the node's first map names.
    const std::string where = n.maps.empty() ? node : about(DescribeMapFile(n.maps.front().name));
    for (const std::string& caption : captions) Add(where + ": a plug-in showed " + Quoted(caption));
  }
  for (const RenderedMap& m : n.maps) {
    if (m.bitmap != nullptr || m.name.empty()) continue;
    const MapFileDescription d = DescribeMapFile(m.name);
    // One line for each file and reason, whichever images of it failed.
    const std::string key = node + "\n" + d.file + "\n" + m.error;
    // The key leaves out the image number: if images 3 and 4 of one set fail with the same error,
    // one line appears, naming image 3.
    if (!reported_.insert(key).second) continue;
    lines_.push_back(about(d) + (d.image.empty() ? "" : " (" + d.image + ")") + ": " +
                     (m.error.empty() ? std::string("the image did not load") : m.error));
  }
}
