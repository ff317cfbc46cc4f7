// Scene files: the JSON writer and reader, the class list, the restore order.
#include "scene_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "ioapi.h"
#include "json_text.h"
#include "message_value.h"
#include "core/paramblock_impl.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// --- the class list ---

class ParamBlockClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 0; }
  void* CreateInstance(BOOL loading) override {
    (void)loading;
    return static_cast<Animatable*>(new ParamBlock());
  }
  const char* ClassDisplayName() override { return "Parameters"; }
  SClass_ID SuperClassIdentity() override { return PARAMETER_BLOCK_CLASS_ID; }
  Class_ID ClassIdentity() override { return PARAMETER_BLOCK_CLASS; }
  const char* CategoryName() override { return ""; }
};

ParamBlockClassDesc g_paramBlockDesc;

// The list is a function-local static, so registrations that run during another file's static
// initialisation find it constructed. It starts with the parameter block's descriptor.
std::vector<ClassDesc*>& Registry() {
  static std::vector<ClassDesc*> list{&g_paramBlockDesc};
  return list;
}

std::string Hex(ULONG v) {
  // "0x", eight hex digits for a 32-bit value and the terminator take 11 bytes, so the buffer is
  // large enough.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string ClassText(SClass_ID s, Class_ID c) {
  return "(" + Hex(c.PartA()) + ", " + Hex(c.PartB()) + ") of super class " + Hex(s);
}

std::string NameOf(Animatable* a) {
  CStr s;
  a->ClassNameText(s);
  return s;
}

// --- base64 for application data and byte fields ---

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes at a time into 24 bits and writes them as four 6-bit characters; a short last
// group is filled with '='. The two bytes 0x4D 0x61 make v = 0x4D6100, whose first three 6-bit
// parts are 19, 22 and 4, so the result is "TWE=". No input gives an empty text.
std::string Base64(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kB64[v & 63] : '=';
  }
  return out;
}

// Reads strictly what Base64 writes: the length must be a multiple of four and line breaks or
// blanks are refused. "TWE=" gives back 0x4D 0x61, with one pad dropping the third byte. An empty
// text is valid and gives no bytes. After a failure |out| may hold the bytes decoded so far, so it
// must not be used.
bool Unbase64(const std::string& s, std::vector<unsigned char>& out) {
  out.clear();
  if (s.size() % 4 != 0) return false;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + static_cast<std::size_t>(k)];
      int d;
      if (c == '=') {
        // Padding is allowed only as the third and fourth character of the last group, since a
        // group needs at least two characters to carry one byte.
        if (i + 4 != s.size() || k < 2) return false;
        d = 0;
        ++pad;
      } else {
        // Once a pad was seen only pads may follow, so "TW=E" is refused.
        if (pad != 0) return false;
        const char* f = std::strchr(kB64, c);
        // std::strchr also finds the terminator of kB64, so a zero character in the text has to be
        // refused by itself; it would otherwise count as digit 64.
        if (c == '\0' || f == nullptr) return false;
        d = static_cast<int>(f - kB64);
      }
      v = (v << 6) | static_cast<unsigned>(d);
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// Texts are 8-bit; JSON texts must be UTF-8. A text that is not valid
// UTF-8 (a Latin-1 file name, say) is stored as {"base64": ...} instead.
bool IsUtf8(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    unsigned cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses values written with more bytes than needed, surrogates and values above 0x10FFFF.
    // The bytes C0 AF, for instance, decode to 0x2F, which is below 0x80 and so must not take two
    // bytes. The check has to be this strict because the JSON library throws on invalid UTF-8 when
    // it writes the document.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

json TextJson(const std::string& s) {
  if (IsUtf8(s)) return json(s);
  return json{{"base64", Base64(reinterpret_cast<const unsigned char*>(s.data()), s.size())}};
}

// The text of a value written by TextJson; false when it is neither form.
bool JsonText(const json& v, std::string& out) {
  if (v.is_string()) {
    out = v.get<std::string>();
    return true;
  }
  // The object must hold the one member and nothing else, so that a group that merely has a field
  // named "base64" is not taken for a text.
  if (v.is_object() && v.size() == 1 && v.contains("base64") && v["base64"].is_string()) {
    std::vector<unsigned char> bytes;
    if (!Unbase64(v["base64"].get<std::string>(), bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  return false;
}

// --- saving ---

struct SaveSet {
  // Serves both as the numbering and as the work queue: a target's id is its index here, and
  // SaveUnguarded walks the list while IdOf appends to it. Entries must therefore never be removed
  // or reordered.
  std::vector<ReferenceTarget*> order;
  std::map<ReferenceTarget*, std::size_t> ids;
  std::size_t IdOf(ReferenceTarget* t) {
    auto it = ids.find(t);
    if (it != ids.end()) return it->second;
    // The id is taken before the push, so it equals the index the target is about to get.
    ids[t] = order.size();
    order.push_back(t);
    return order.size() - 1;
  }
};

class JsonSave : public ISave {
 public:
  // The bottom of the stack is the record's "fields" object. It belongs to the caller and has to
  // outlive the saver.
  JsonSave(SaveSet& set, json& fields) : set_(set) { stack_.push_back(&fields); }

  void WriteInt(const char* key, long long value) override { Put(key, value); }
  void WriteFloat(const char* key, double value) override { Put(key, value); }
  void WriteBool(const char* key, bool value) override { Put(key, value); }
  void WriteString(const char* key, const std::string& value) override { Put(key, TextJson(value)); }
  void WriteBytes(const char* key, const void* data, std::size_t size) override {
    Put(key, Base64(static_cast<const unsigned char*>(data), size));
  }
  void WriteInts(const char* key, const std::vector<int>& values) override { Put(key, values); }
  // Widening a float to double is exact, so ReadFloats gets the same float back when it narrows
  // the number.
  void WriteFloats(const char* key, const std::vector<float>& values) override {
    json a = json::array();
    for (float f : values) a.push_back(static_cast<double>(f));
    Put(key, std::move(a));
  }
  void WriteStrings(const char* key, const std::vector<std::string>& values) override {
    json a = json::array();
    for (const std::string& v : values) a.push_back(TextJson(v));
    Put(key, std::move(a));
  }
  void WriteRef(const char* key, ReferenceTarget* target) override { Put(key, RefValue(target)); }
  void WriteRefs(const char* key, const std::vector<ReferenceTarget*>& targets) override {
    json a = json::array();
    for (ReferenceTarget* t : targets) a.push_back(RefValue(t));
    Put(key, std::move(a));
  }
  void BeginGroup(const char* key) override { stack_.push_back(&Put(key, json::object())); }
  void BeginList(const char* key) override { stack_.push_back(&Put(key, json::array())); }
  void EndGroup() override { Pop(); }
  void EndList() override { Pop(); }

 private:
  // Asking for the id is what brings a target into the file: one not met before is queued as a new
  // record, even if no reference slot holds it.
  json RefValue(ReferenceTarget* t) { return t == nullptr ? json(nullptr) : json(set_.IdOf(t)); }
  // Stores into the innermost open container and returns the stored element, which BeginGroup and
  // BeginList push so that later writes land inside it. In a list the key is ignored and the value
  // is appended; in a group a repeated key overwrites the earlier value.
  json& Put(const char* key, json value) {
    json& cur = *stack_.back();
    if (cur.is_array()) {
      cur.push_back(std::move(value));
      return cur.back();
    }
    json& slot = cur[key != nullptr ? key : ""];
    slot = std::move(value);
    return slot;
  }
  void Pop() {
    // The bottom entry stays even after one EndGroup too many, so stack_.back() is valid in Put.
    if (stack_.size() > 1) stack_.pop_back();
  }
  SaveSet& set_;
  // Each pointer refers to an element inside the container below it. Only the innermost container
  // is written to, so an outer list cannot grow and move its elements while one of them is still
  // open.
  std::vector<json*> stack_;
};

json ClassIdJson(Class_ID c) { return json::array({c.PartA(), c.PartB()}); }

bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
  // A new file beside the old one, renamed over it in one step once complete.
  FileReplaceOptions options;
  options.mode = 0644;
  FileReplacement replacement;
  if (!replacement.Begin(path, options)) {
    error = MessageValue(path) + ": cannot create a temporary file beside it: " + std::strerror(replacement.errorNumber());
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), replacement.file()) != text.size()) {
    // errno is saved before Abandon, whose own calls may change it. If the short write left it at
    // 0, EIO stands in, so the message does not end in a reason that says success.
    const int writeErrno = errno != 0 ? errno : EIO;
    replacement.Abandon();
    error = MessageValue(path) + ": writing the scene failed: " + std::strerror(writeErrno);
    return false;
  }
  // Nothing has replaced the old file until Commit succeeds. The failed stage only chooses the
  // message: either the data could not be completed or the finished file could not take the old
  // one's place.
  if (!replacement.Commit()) {
    const std::string reason = std::strerror(replacement.errorNumber());
    if (replacement.failedStage() == FileReplacement::Stage::kReplace) {
      error = MessageValue(path) + ": cannot replace the file: " + reason;
    } else {
      error = MessageValue(path) + ": writing the scene failed: " + reason;
    }
    return false;
  }
  return true;
}

// --- loading ---

// Reads the scene file at |path| as one JSON document. Only a regular file
// of at most 256 MiB is a scene file; a FIFO or a device at the path is
// refused without waiting on it.
bool ReadSceneDocument(const std::string& path, json* doc, std::string& error) {
  std::int64_t size = 0;
  const int fd = OpenRegularFile(path.c_str(), &size);
  if (fd < 0) {
    if (errno == EISDIR || errno == EINVAL) {
      error = MessageValue(path) + ": not a scene file (not a regular file or larger than 256 MiB)";
    } else {
      error = MessageValue(path) + ": cannot open: " + std::strerror(errno);
    }
    return false;
  }
  constexpr std::int64_t kMaxSceneBytes = std::int64_t{256} << 20;
  // The stream is closed on every return from here on, through the deleter; a null stream is not
  // passed to it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(ReadStreamOf(fd), &std::fclose);
  // The size is tested before the text is allocated, so an oversized file costs no memory.
  if (!in || size > kMaxSceneBytes) {
    error = in ? MessageValue(path) + ": not a scene file (not a regular file or larger than 256 MiB)"
               : MessageValue(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  // The text is cut to what was really read, which can be less than the size found on opening if
  // the file shrank in between.
  text.resize(std::fread(&text[0], 1, text.size(), in.get()));
  if (std::ferror(in.get())) {
    error = MessageValue(path) + ": cannot read: " + std::strerror(errno);
    return false;
  }
  in.reset();
  // The parser separates two kinds of fault: text that is not complete JSON, and other faults,
  // which may carry a place inside the document that goes before the reason.
  JsonTextFault fault;
  if (ParseJsonText(text, doc, &fault)) return true;
  if (fault.syntax) {
    error = MessageValue(path) + ": not a complete scene file: " + fault.what;
  } else {
    error = MessageValue(path) + ": " + (fault.place.empty() ? std::string() : fault.place + ": ") + fault.what;
  }
  return false;
}

// Holds every animatable made from the file while it loads, so that none is
// freed before the load decides what stays.
class LoadHolder : public ReferenceMaker {
 public:
  // Slot i belongs to record i for the whole load. Settle and Abandon depend on that numbering,
  // and on a slot being null once its object is gone.
  explicit LoadHolder(std::size_t n) : slots_(n, nullptr) {}
  int NumRefs() override { return static_cast<int>(slots_.size()); }
  RefTargetHandle GetReference(int i) override { return slots_[static_cast<std::size_t>(i)]; }
  SClass_ID SuperClassIdentity() override { return 0; }

 protected:
  void SetReference(int i, RefTargetHandle t) override { slots_[static_cast<std::size_t>(i)] = t; }

 private:
  std::vector<ReferenceTarget*> slots_;
};

struct PendingCallback {
  std::unique_ptr<PostLoadCallback> cb;
  std::size_t record;
  std::size_t order;
};

struct LoadState {
  // The path as the caller gave it; messages pass it through MessageValue first.
  std::string file;
  std::vector<ReferenceTarget*> objects;
  std::vector<bool> readByRef;  // a class took the record through ReadRef
  std::vector<std::vector<std::size_t>> reads;  // per record, the records its class read through ReadRef
  std::vector<PendingCallback> callbacks;
  std::string error;
  // Overwritten with the file's own version before any class loads, so FileVersion lets a class
  // tell old fields from new ones.
  int version = kSceneFileVersion;
};

class JsonLoad : public ILoad {
 public:
  // |fields| is kept by pointer and must outlive the loader. |place| begins the messages about
  // this record, and Fail uses it to see whether a message already carries it.
  JsonLoad(LoadState& state, const json& fields, std::size_t record, std::string place)
      : state_(state), record_(record), place_(std::move(place)) {
    stack_.push_back({&fields, ""});
  }

  using ILoad::ReadFloat;
  using ILoad::ReadInt;

  // The way to ask for an optional field. The Read methods treat a missing field as an error that
  // fails the whole load, so a class that can do without a field must call this first.
  bool Has(const char* key) override {
    const json& cur = *stack_.back().node;
    return cur.is_object() && cur.contains(key);
  }

  // On failure |value| keeps what it had, so a default set by the caller survives. The limits lo
  // and hi are both allowed values.
  bool ReadInt(const char* key, long long& value, long long lo, long long hi) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!v->is_number_integer()) return Wrong(key, "an integer", *v);
    long long n;
    if (v->is_number_unsigned()) {
      const auto u = v->get<unsigned long long>();
      // The JSON library keeps non-negative integers as unsigned. One above the largest signed
      // 64-bit value would turn negative in the cast and could slip into the range, so it is
      // refused first.
      if (u > 0x7FFFFFFFFFFFFFFFULL) return Range(key, *v, lo, hi);
      n = static_cast<long long>(u);
    } else {
      n = v->get<long long>();
    }
    if (n < lo || n > hi) return Range(key, *v, lo, hi);
    value = n;
    return true;
  }
  bool ReadFloat(const char* key, double& value) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!v->is_number()) return Wrong(key, "a number", *v);
    const double d = v->get<double>();
    if (!std::isfinite(d)) return Wrong(key, "a finite number", *v);
    value = d;
    return true;
  }
  bool ReadBool(const char* key, bool& value) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return Wrong(key, "true or false", *v);
    value = v->get<bool>();
    return true;
  }
  bool ReadString(const char* key, std::string& value) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!JsonText(*v, value)) return Wrong(key, "a text", *v);
    return true;
  }
  bool ReadBytes(const char* key, std::vector<unsigned char>& value) override {
    std::string s;
    if (!ReadString(key, s)) return false;
    if (!Unbase64(s, value)) return Fail(Where(key) + ": not valid base64 data");
    return true;
  }
  bool ReadInts(const char* key, std::vector<int>& values, long long count) override {
    const json* v = List(key, count);
    if (v == nullptr) return false;
    // The list is built aside and moved over only when every element passed, so the caller's
    // vector is unchanged after a failure. A negative count means that any length will do.
    std::vector<int> out;
    out.reserve(v->size());
    for (const json& e : *v) {
      // The element is tested in its own signedness before it is narrowed: 2147483648 is refused
      // as unsigned and -2147483649 as signed, where a cast to int would change the value.
      if (!e.is_number_integer() || (e.is_number_unsigned() && e.get<unsigned long long>() > 2147483647ULL) ||
          (!e.is_number_unsigned() && (e.get<long long>() < -2147483648LL || e.get<long long>() > 2147483647LL)))
        return Wrong(key, "a list of 32-bit integers", *v);
      out.push_back(static_cast<int>(e.get<long long>()));
    }
    values = std::move(out);
    return true;
  }
  bool ReadFloats(const char* key, std::vector<float>& values, long long count) override {
    const json* v = List(key, count);
    if (v == nullptr) return false;
    std::vector<float> out;
    out.reserve(v->size());
    for (const json& e : *v) {
      if (!e.is_number()) return Wrong(key, "a list of numbers", *v);
      const double d = e.get<double>();
      // The limit is the largest float. A greater double has no finite float, so it is refused
      // rather than converted.
      if (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) return Wrong(key, "a list of float numbers", *v);
      out.push_back(static_cast<float>(d));
    }
    values = std::move(out);
    return true;
  }
  bool ReadStrings(const char* key, std::vector<std::string>& values) override {
    const json* v = List(key, -1);
    if (v == nullptr) return false;
    std::vector<std::string> out;
    for (const json& e : *v) {
      std::string text;
      if (!JsonText(e, text)) return Wrong(key, "a list of texts", *v);
      out.push_back(std::move(text));
    }
    values = std::move(out);
    return true;
  }
  bool ReadRef(const char* key, ReferenceTarget*& target) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    return RefOf(key, *v, target);
  }
  bool ReadRefs(const char* key, std::vector<ReferenceTarget*>& targets) override {
    const json* v = List(key, -1);
    if (v == nullptr) return false;
    std::vector<ReferenceTarget*> out;
    for (const json& e : *v) {
      ReferenceTarget* t = nullptr;
      if (!RefOf(key, e, t)) return false;
      out.push_back(t);
    }
    targets = std::move(out);
    return true;
  }

  bool EnterGroup(const char* key) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!v->is_object()) return Wrong(key, "a group of fields", *v);
    // The pushed path is what makes messages exact: after entering "a" and then "b", a fault in
    // field "c" is reported as "a.b.c".
    stack_.push_back({v, Path(key)});
    return true;
  }
  bool EnterList(const char* key, std::size_t& count) override {
    const json* v = List(key, -1);
    if (v == nullptr) return false;
    count = v->size();
    stack_.push_back({v, Path(key)});
    return true;
  }
  bool EnterItem(std::size_t index) override {
    const Frame& f = stack_.back();
    if (!f.node->is_array() || index >= f.node->size()) return Fail(place_ + ": " + f.path + ": no item " + std::to_string(index));
    const json& item = (*f.node)[index];
    // The path is built before push_back, which may move the frames and leave f dangling.
    const std::string path = f.path + "[" + std::to_string(index) + "]";
    if (!item.is_object()) return Fail(place_ + ": field " + MessageValue(path) + ": expected a group of fields, found " + Kind(item));
    stack_.push_back({&item, path});
    return true;
  }
  void Leave() override {
    // The record's own group at the bottom is never popped, so an extra Leave does not break later
    // reads.
    if (stack_.size() > 1) stack_.pop_back();
  }

  // The first message is kept and later ones are dropped, as they are often only its consequence.
  // It always returns false, so callers can return it directly. LoadInto looks at the stored text
  // after each Load, which makes a failed read fatal even if the class ignores the result.
  bool Fail(const std::string& what) override {
    if (state_.error.empty()) {
      // Messages made here already carry the place; a class's own get it added.
      state_.error = what.rfind(place_, 0) == 0 ? what : place_ + (stack_.size() > 1 ? ", in " + stack_.back().path : std::string()) + ": " + what;
    }
    return false;
  }
  std::string ErrorText() override { return state_.error; }
  // Takes ownership at once. The record number is kept with the callback so that messages made
  // long after this loader is gone still name the right record.
  void RegisterPostLoadCallback(PostLoadCallback* cb) override {
    if (cb == nullptr) return;
    const std::size_t order = state_.callbacks.size();
    state_.callbacks.push_back({std::unique_ptr<PostLoadCallback>(cb), record_, order});
  }
  int FileVersion() override { return state_.version; }

 private:
  struct Frame {
    const json* node;
    std::string path;
  };

  static std::string Kind(const json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "true/false";
    if (v.is_number_integer()) return "the integer " + v.dump();
    if (v.is_number()) return "the number " + v.dump();
    if (v.is_string()) return "the text \"" + MessageValue(v.get_ref<const std::string&>()) + "\"";
    if (v.is_array()) return "a list";
    return "a group";
  }
  // The key is ignored inside a list, whose items have no names. With the base path "layers[2]"
  // and the key "name" the result is "layers[2].name"; at the top of a record it is the key alone.
  std::string Path(const char* key) const {
    const std::string& base = stack_.back().path;
    if (stack_.back().node->is_array()) return base;
    return base.empty() ? std::string(key) : base + "." + key;
  }
  std::string Where(const char* key) const { return place_ + ": field \"" + Path(key) + "\""; }
  // Unlike Has, this records an error when the field is absent. The pointer leads into the parsed
  // document, which LoadInto keeps until the load ends.
  const json* Field(const char* key) {
    const json& cur = *stack_.back().node;
    if (!cur.is_object() || key == nullptr || !cur.contains(key)) {
      Fail(Where(key != nullptr ? key : "") + " is missing");
      return nullptr;
    }
    return &cur[key];
  }
  const json* List(const char* key, long long count) {
    const json* v = Field(key);
    if (v == nullptr) return nullptr;
    if (!v->is_array()) {
      Wrong(key, "a list", *v);
      return nullptr;
    }
    // The test for count >= 0 must come first: -1 converted to std::size_t would be a huge length
    // that no list matches.
    if (count >= 0 && v->size() != static_cast<std::size_t>(count)) {
      Fail(Where(key) + ": expected " + std::to_string(count) + " values, found " + std::to_string(v->size()));
      return nullptr;
    }
    return v;
  }
  bool Wrong(const char* key, const char* expected, const json& v) {
    return Fail(Where(key) + ": expected " + expected + ", found " + Kind(v));
  }
  bool Range(const char* key, const json& v, long long lo, long long hi) {
    return Fail(Where(key) + ": " + MessageValue(v.dump()) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  // By the time a class loads its fields every record has been made, so an index can be turned
  // into a pointer straight away. The target's own fields may still be unread, however, so a class
  // should leave work that depends on them to a post-load callback.
  bool RefOf(const char* key, const json& v, ReferenceTarget*& target) {
    if (v.is_null()) {
      target = nullptr;
      return true;
    }
    // Only a non-negative integer below the record count passes; -1 and 1.0 are both refused.
    if (!v.is_number_unsigned() || v.get<unsigned long long>() >= state_.objects.size())
      return Fail(Where(key) + ": " + MessageValue(v.dump()) + " names no record of the file");
    const auto index = static_cast<std::size_t>(v.get<unsigned long long>());
    target = state_.objects[index];
    // Both notes are for Settle: the first marks a record that a class may own without a reference
    // slot, the second lets the walk from the root continue through such a reference.
    if (index < state_.readByRef.size()) state_.readByRef[index] = true;
    if (record_ < state_.reads.size()) state_.reads[record_].push_back(index);
    return true;
  }

  LoadState& state_;
  std::size_t record_;
  std::string place_;
  std::vector<Frame> stack_;
};

// The parts of one record, checked before anything is made.
struct RecordPlan {
  SClass_ID superClass = 0;
  Class_ID classId;
  std::vector<long long> refs;  // -1: empty slot
  struct Chunk {
    Class_ID classId;
    SClass_ID superClass;
    DWORD subId;
    std::vector<unsigned char> data;
  };
  std::vector<Chunk> chunks;
  // Points into the parsed document, so a plan must not outlive it. It stays null when the record
  // has no "fields", and an empty group is then read instead.
  const json* fields = nullptr;
};

bool ReadU32(const json& v, ULONG& out) {
  if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xFFFFFFFFULL) return false;
  out = static_cast<ULONG>(v.get<unsigned long long>());
  return true;
}

bool ReadClassId(const json& v, Class_ID& out) {
  ULONG a = 0, b = 0;
  if (!v.is_array() || v.size() != 2 || !ReadU32(v[0], a) || !ReadU32(v[1], b)) return false;
  out = Class_ID(a, b);
  return true;
}

// Checks the form of every record and copies it into |plans| before any object exists, so a
// malformed file is turned down with nothing to free. Whether the classes are known and whether
// their slots take the targets is decided later in LoadInto.
bool PlanRecords(const json& records, LoadState& st, std::vector<RecordPlan>& plans) {
  const std::size_t n = records.size();
  plans.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json& r = records[i];
    const std::string place = MessageValue(st.file) + ": record " + std::to_string(i);
    auto fail = [&](const std::string& what) {
      st.error = place + ": " + what;
      return false;
    };
    if (!r.is_object()) return fail("expected a group of fields");
    // The id must equal the position, because references are used directly as indices into the
    // list. Here and below contains comes before the lookup: on a const object operator[] must not
    // be given a key that is absent.
    if (!r.contains("id") || !r["id"].is_number_unsigned() || r["id"].get<unsigned long long>() != i)
      return fail("field \"id\" must be " + std::to_string(i));
    RecordPlan& p = plans[i];
    if (!r.contains("classId") || !ReadClassId(r["classId"], p.classId))
      return fail("field \"classId\" must be two unsigned 32-bit numbers");
    if (!r.contains("superClassId") || !ReadU32(r["superClassId"], p.superClass))
      return fail("field \"superClassId\" must be an unsigned 32-bit number");
    if (r.contains("refs")) {
      const json& refs = r["refs"];
      if (!refs.is_array()) return fail("field \"refs\" must be a list");
      // In a file of 10 records, record 4 with refs [null, 7, 4] yields -1 and 7 and then fails at
      // refs[2], since a record may not refer to itself. Longer loops are found by the cycle check
      // in LoadInto.
      for (std::size_t j = 0; j < refs.size(); ++j) {
        const json& e = refs[j];
        if (e.is_null()) {
          p.refs.push_back(-1);
        } else if (e.is_number_unsigned() && e.get<unsigned long long>() < n && e.get<unsigned long long>() != i) {
          p.refs.push_back(static_cast<long long>(e.get<unsigned long long>()));
        } else {
          return fail("field \"refs[" + std::to_string(j) + "]\": " + MessageValue(e.dump()) + " names no other record of the file");
        }
      }
    }
    if (r.contains("appData")) {
      const json& ad = r["appData"];
      if (!ad.is_array()) return fail("field \"appData\" must be a list");
      for (std::size_t j = 0; j < ad.size(); ++j) {
        const json& c = ad[j];
        const std::string where = "field \"appData[" + std::to_string(j) + "]\"";
        RecordPlan::Chunk chunk;
        if (!c.is_object() || !c.contains("classId") || !ReadClassId(c["classId"], chunk.classId) ||
            !c.contains("superClassId") || !ReadU32(c["superClassId"], chunk.superClass) || !c.contains("subId") ||
            !ReadU32(c["subId"], chunk.subId) || !c.contains("data") || !c["data"].is_string())
          return fail(where + " must have classId, superClassId, subId and data");
        // Decoded here already, so that damaged data is found before any object is made.
        if (!Unbase64(c["data"].get<std::string>(), chunk.data)) return fail(where + ": data is not valid base64");
        p.chunks.push_back(std::move(chunk));
      }
    }
    if (r.contains("fields")) {
      if (!r["fields"].is_object()) return fail("field \"fields\" must be a group");
      p.fields = &r["fields"];
    }
  }
  return true;
}

// Hands the records of a file that loaded to their owners and empties the
// holder. A record in a reference slot of something the root reaches is
// owned by that slot; the root, and a record no such slot holds but a class
// read through ReadRef, are owned by whoever has them (the caller, that
// class). The rest belongs to no one and is freed.
//
// What the root reaches is worked out on the slots as they are now (a
// callback may have replaced some), through every target on the way, and
// through what a reached record read by reference. Records that are freed
// may still hold kept ones (a record nothing reaches can hold the root);
// so they are released first, while the holder still holds everything
// kept, and the kept ones after, the owned ones without deletion.
void Settle(LoadState& st, LoadHolder& holder, std::size_t rootId) {
  const std::size_t n = st.objects.size();
  // Records deleted meanwhile (replaced by a callback) have emptied their
  // holder slot; only the live ones are looked at.
  std::map<ReferenceTarget*, std::size_t> recordOf;
  // Maps live objects back to their record numbers. Targets that are not in it, such as those a
  // constructor or a callback made, are still walked through but get no marks.
  for (std::size_t i = 0; i < n; ++i)
    if (ReferenceTarget* t = holder.GetReference(static_cast<int>(i))) recordOf[t] = i;
  std::vector<bool> inReachedSlot(n, false);
  std::vector<ReferenceTarget*> todo;
  std::set<ReferenceTarget*> seen;
  // The slot mark is set before the test for a first visit. A record first met through ReadRef and
  // later found in a reference slot still has to count as held by that slot, or it would be handed
  // out as owned twice.
  auto visit = [&](ReferenceTarget* t, bool viaSlot) {
    if (t == nullptr) return;
    auto it = recordOf.find(t);
    if (viaSlot && it != recordOf.end()) inReachedSlot[it->second] = true;
    if (seen.insert(t).second) todo.push_back(t);
  };
  // The root is entered as not held by a slot, because its owner is the caller.
  visit(holder.GetReference(static_cast<int>(rootId)), false);
  while (!todo.empty()) {
    ReferenceTarget* t = todo.back();
    todo.pop_back();
    for (int j = 0; j < t->NumRefs(); ++j) visit(t->GetReference(j), true);
    auto it = recordOf.find(t);
    if (it != recordOf.end())
      for (std::size_t r : st.reads[it->second]) visit(holder.GetReference(static_cast<int>(r)), false);
  }
  std::vector<bool> keep(n, false), owned(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    // Say root 0 holds 2 in a slot, the class of 2 read 5 through ReadRef, and nothing reaches or
    // read 6. Then 0 and 5 are owned and released with FALSE, 2 is kept by its slot and only loses
    // the holder's reference, and 6 is released first, with TRUE.
    owned[i] = i == rootId || (!inReachedSlot[i] && st.readByRef[i]);
    keep[i] = owned[i] || inReachedSlot[i];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!keep[i] && holder.GetReference(static_cast<int>(i)) != nullptr)
      holder.ReplaceReference(static_cast<int>(i), nullptr, TRUE);
  for (std::size_t i = 0; i < n; ++i)
    if (holder.GetReference(static_cast<int>(i)) != nullptr)
      holder.ReplaceReference(static_cast<int>(i), nullptr, owned[i] ? FALSE : TRUE);
}

// Frees everything made from a file that did not load.
void Abandon(LoadState& st, LoadHolder*& holder) {
  // Callbacks are destroyed first, while the objects they were registered for still exist.
  st.callbacks.clear();
  // Drop every reference first (what only a constructor made goes now),
  // then let the holder release the records in file order, makers before
  // what they own.
  // The holder's slots, not st.objects: a record deleted meanwhile has
  // emptied its slot.
  for (int i = 0; i < holder->NumRefs(); ++i)
    if (ReferenceTarget* t = holder->GetReference(i)) t->DeleteAllRefsFromMe();
  for (int i = 0; i < holder->NumRefs(); ++i) holder->ReplaceReference(i, nullptr, TRUE);
  delete holder;
  holder = nullptr;
  // These pointers may lead to freed objects by now, so none may stay behind.
  st.objects.clear();
}

}  // namespace

void RegisterSceneClass(ClassDesc* desc) {
  // A descriptor counts as a duplicate when both its ids match a listed one, whatever its address.
  // The first registration wins and the later one is dropped without a message.
  if (desc == nullptr || FindSceneClass(desc->SuperClassIdentity(), desc->ClassIdentity()) != nullptr) return;
  Registry().push_back(desc);
}

void UnregisterSceneClass(ClassDesc* desc) {
  auto& r = Registry();
  // The parameter block's descriptor cannot be removed: without it every record of a parameter
  // block would be of an unknown class, unless the caller's lookup knows it.
  if (desc == &g_paramBlockDesc) return;
  r.erase(std::remove(r.begin(), r.end(), desc), r.end());
}

ClassDesc* FindSceneClass(SClass_ID superClass, Class_ID classId) {
  // Searches in registration order and compares both ids, since a class id is only meaningful
  // together with its super class. Null means the class is not known here.
  for (ClassDesc* d : Registry())
    if (d->SuperClassIdentity() == superClass && d->ClassIdentity() == classId) return d;
  return nullptr;
}

namespace {

bool SaveUnguarded(const std::string& path, ReferenceTarget* root, std::string& error,
                   const std::vector<SceneMapPath>& mapPaths) {
  if (root == nullptr) {
    error = MessageValue(path) + ": no scene to save";
    return false;
  }
  SaveSet set;
  // The root is numbered first and so gets id 0, which is the value written as "root" below.
  set.IdOf(root);
  json records = json::array();
  // The set grows while records are written: each Save may reach more.
  for (std::size_t k = 0; k < set.order.size(); ++k) {
    ReferenceTarget* t = set.order[k];
    json rec = json::object();
    rec["id"] = k;
    rec["classId"] = ClassIdJson(t->ClassIdentity());
    rec["superClassId"] = t->SuperClassIdentity();
    json refs = json::array();
    for (int i = 0; i < t->NumRefs(); ++i) {
      ReferenceTarget* r = t->GetReference(i);
      // An empty slot is written as null and not left out, because on loading the position in the
      // list is the slot number.
      refs.push_back(r == nullptr ? json(nullptr) : json(set.IdOf(r)));
    }
    rec["refs"] = std::move(refs);
    json ad = json::array();
    for (const AppDataChunk& c : t->AppDataChunks()) {
      ad.push_back({{"classId", ClassIdJson(c.classID)},
                    {"superClassId", c.superClassID},
                    {"subId", c.subID},
                    {"data", Base64(static_cast<const unsigned char*>(c.data), c.length)}});
    }
    rec["appData"] = std::move(ad);
    json fields = json::object();
    JsonSave saver(set, fields);
    // The saver may add records to the set through WriteRef, and the loop picks them up. One class
    // that cannot save itself ends the whole save, before the file on disk is touched.
    if (t->Save(&saver) != IO_OK) {
      error = MessageValue(path) + ": record " + std::to_string(k) + " (" + NameOf(t) + "): its class could not save itself";
      return false;
    }
    rec["fields"] = std::move(fields);
    records.push_back(std::move(rec));
  }
  json doc = {{"format", "ovl-scene"},
              {"version", kSceneFileVersion},
              {"ticksPerFrame", GetTicksPerFrame()},
              {"root", 0},
              {"records", std::move(records)}};
  if (!mapPaths.empty()) {
    // The path is made absolute first: a bare file name such as "a.json" would otherwise have no
    // parent folder to measure from.
    const fs::path sceneFolder = fs::absolute(fs::path(path)).lexically_normal().parent_path();
    json dirs = json::array();
    for (const SceneMapPath& m : mapPaths) {
      const fs::path folder = fs::path(m.folder).lexically_normal();
      // For a scene in /work/shot the folder /work/maps is written as "../maps". When no relative
      // path exists between the two, the result is empty and the folder is written as it stands.
      const fs::path relative = m.relative ? folder.lexically_relative(sceneFolder) : fs::path();
      dirs.push_back(relative.empty() ? folder.string() : relative.string());
    }
    doc["mapPaths"] = std::move(dirs);
  }
  std::string text;
  try {
    text = doc.dump(1);
  } catch (const json::exception& e) {
    // Texts that are not UTF-8 cannot be written as JSON.
    error = MessageValue(path) + ": the scene holds a text that cannot be saved: " + e.what();
    return false;
  }
  text += '\n';
  // The file is only touched now that the whole text exists, so any failure above leaves the
  // previous scene as it was.
  return WriteWhole(path, text, error);
}

}  // namespace

bool SaveScene(const std::string& path, ReferenceTarget* root, std::string& error,
               const std::vector<SceneMapPath>& mapPaths) {
  error.clear();
  // Classes run their own code while saving and may throw; any exception becomes an error text
  // here and does not reach the caller.
  try {
    return SaveUnguarded(path, root, error, mapPaths);
  } catch (const std::exception& e) {
    error = MessageValue(path) + ": saving failed: " + e.what();
  } catch (...) {
    error = MessageValue(path) + ": saving failed";
  }
  return false;
}

namespace {

// Checks the document, its records and their references first, then makes the objects and restores
// them in five steps. |holder| is passed by reference so that LoadScene can still free everything
// when an exception leaves this function. Once the holder exists, errors must go through the fail
// lambda, which abandons the load; a plain return would leave the objects behind.
ReferenceTarget* LoadInto(const std::string& path, const SceneClassLookup& lookup, std::string& error, LoadState& st,
                          LoadHolder*& holder) {

  json doc;
  if (!ReadSceneDocument(path, &doc, error)) return nullptr;

  auto top = [&](const std::string& what) {
    error = MessageValue(path) + ": " + what;
    return nullptr;
  };
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != "ovl-scene")
    return top("not a scene file (field \"format\" is not \"ovl-scene\")");
  if (!doc.contains("version") || !doc["version"].is_number_integer())
    return top("field \"version\" is missing or not an integer");
  const long long version = doc["version"].get<long long>();
  if (version > kSceneFileVersion)
    return top("written by a later version (scene file version " + std::to_string(version) +
               "; this host reads up to version " + std::to_string(kSceneFileVersion) + ")");
  if (version < 1) return top("field \"version\": " + std::to_string(version) + " is not a scene file version");
  st.version = static_cast<int>(version);
  int ticks = 160;
  if (doc.contains("ticksPerFrame")) {
    const json& t = doc["ticksPerFrame"];
    if (!t.is_number_unsigned() || t.get<unsigned long long>() < 1 ||
        t.get<unsigned long long>() > static_cast<unsigned long long>(TIME_TICKSPERSEC))
      return top("field \"ticksPerFrame\" must be 1.." + std::to_string(TIME_TICKSPERSEC));
    ticks = static_cast<int>(t.get<unsigned long long>());
  }
  if (!doc.contains("records") || !doc["records"].is_array() || doc["records"].empty())
    return top("field \"records\" must be a list with at least the root");
  const json& records = doc["records"];
  if (!doc.contains("root") || !doc["root"].is_number_unsigned() ||
      doc["root"].get<unsigned long long>() >= records.size())
    return top("field \"root\" must name a record of the file");
  const std::size_t rootId = static_cast<std::size_t>(doc["root"].get<unsigned long long>());

  std::vector<RecordPlan> plans;
  if (!PlanRecords(records, st, plans)) {
    error = st.error;
    return nullptr;
  }

  // References must not form a cycle: nothing in a cycle could ever be freed.
  {
    // A depth-first walk with its own stack, so a long chain of references cannot exhaust the call
    // stack. For 0 to 1 to 2 to 0, record 0 is still marked 1 when 2 leads back to it, which is
    // the error. A record shared by two others is marked 2 when met again, and that is allowed.
    std::vector<int> mark(plans.size(), 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t start = 0; start < plans.size() && error.empty(); ++start) {
      if (mark[start] != 0) continue;
      stack.push_back({start, 0});
      mark[start] = 1;
      while (!stack.empty() && error.empty()) {
        auto& [rec, next] = stack.back();
        if (next == plans[rec].refs.size()) {
          mark[rec] = 2;
          stack.pop_back();
          continue;
        }
        // The position advances before the push further down, because the push may move the stack
        // and leave rec and next dangling.
        const long long to = plans[rec].refs[next++];
        if (to < 0) continue;
        const auto t = static_cast<std::size_t>(to);
        if (mark[t] == 1)
          error = MessageValue(path) + ": record " + std::to_string(rec) + ": its references lead back to record " +
                  std::to_string(t) + " (a reference cycle)";
        else if (mark[t] == 0) {
          mark[t] = 1;
          stack.push_back({t, 0});
        }
      }
    }
    if (!error.empty()) return nullptr;
  }

  const std::size_t n = plans.size();
  holder = new LoadHolder(n);
  auto fail = [&](const std::string& what) -> ReferenceTarget* {
    // A message already stored by a loader names the exact field, so it is preferred to the
    // general one given here.
    error = st.error.empty() ? what : st.error;
    Abandon(st, holder);
    return nullptr;
  };

  // 1. Make every record through its class descriptor, with the loading flag.
  st.objects.assign(n, nullptr);
  st.readByRef.assign(n, false);
  st.reads.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    const RecordPlan& p = plans[i];
    const std::string place = MessageValue(path) + ": record " + std::to_string(i);
    // The caller's lookup is asked first and the host's own list is the fallback, so a class known
    // to both comes from the lookup.
    ClassDesc* desc = lookup ? lookup(p.superClass, p.classId) : nullptr;
    if (desc == nullptr) desc = FindSceneClass(p.superClass, p.classId);
    if (desc == nullptr) return fail(place + ": unknown class " + ClassText(p.superClass, p.classId));
    void* made = desc->CreateInstance(TRUE);
    // The void* is read back as Animatable*, the type CreateInstance converts from. An object that
    // is no ReferenceTarget cannot go into the holder, so it is deleted here by hand.
    auto* t = made != nullptr ? dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(made)) : nullptr;
    if (t == nullptr) {
      if (made != nullptr) static_cast<Animatable*>(made)->DeleteThis();
      return fail(place + ": the class " + ClassText(p.superClass, p.classId) + " made no object");
    }
    st.objects[i] = t;
    // The holder takes the object before its ids are compared, so that a mismatch frees it through
    // Abandon like the others.
    holder->ReplaceReference(static_cast<int>(i), t, FALSE);
    if (t->SuperClassIdentity() != p.superClass || t->ClassIdentity() != p.classId)
      return fail(place + ": the class " + ClassText(p.superClass, p.classId) + " made an object of another class");
  }

  // 2. Reference slots. Each class is asked first whether a slot may hold
  // what the file puts there (also the slots the file leaves as the class
  // made them), so that no object meets a target of the wrong kind.
  for (std::size_t i = 0; i < n; ++i) {
    ReferenceTarget* t = st.objects[i];
    const auto& refs = plans[i].refs;
    // A class with a variable number of slots gets the chance to make room here. The count is then
    // read again, because a true result alone does not prove that there are enough slots.
    if (static_cast<long long>(refs.size()) > t->NumRefs() && !t->SetNumRefs(static_cast<int>(refs.size()))) {
      return fail(MessageValue(path) + ": record " + std::to_string(i) + " (" + NameOf(t) + "): " + std::to_string(refs.size()) +
                  " references saved, the class has " + std::to_string(t->NumRefs()));
    }
    if (static_cast<long long>(refs.size()) > t->NumRefs())
      return fail(MessageValue(path) + ": record " + std::to_string(i) + " (" + NameOf(t) + "): " + std::to_string(refs.size()) +
                  " references saved, the class has " + std::to_string(t->NumRefs()));
    for (int j = 0; j < t->NumRefs(); ++j) {
      const std::size_t slot = static_cast<std::size_t>(j);
      const bool saved = slot < refs.size();
      ReferenceTarget* target = !saved ? t->GetReference(j)
                                : refs[slot] < 0 ? nullptr
                                                 : st.objects[static_cast<std::size_t>(refs[slot])];
      CStr expected;
      // All slots of a record are checked before the first one is changed. The targets have not
      // loaded their fields yet, so a class can only judge them by what kind of object they are.
      if (t->AcceptsReference(j, target, expected)) continue;
      std::string held = "nothing";
      if (target != nullptr)
        held = saved ? "record " + std::to_string(refs[slot]) + " (" + NameOf(target) + ")" : "its own " + NameOf(target);
      return fail(MessageValue(path) + ": record " + std::to_string(i) + " (" + NameOf(t) + "): reference " + std::to_string(j) +
                  " holds " + held + "; the class takes " + (expected.empty() ? std::string("something else") : expected) +
                  " there");
    }
    for (std::size_t j = 0; j < refs.size(); ++j) {
      ReferenceTarget* target = refs[j] < 0 ? nullptr : st.objects[static_cast<std::size_t>(refs[j])];
      // TRUE lets go of what the constructor had put into the slot, so such an object is freed
      // when nothing else holds it.
      if (t->ReplaceReference(static_cast<int>(j), target, TRUE) != REF_SUCCEED)
        return fail(MessageValue(path) + ": record " + std::to_string(i) + " (" + NameOf(t) + "): reference " + std::to_string(j) +
                    " cannot be restored");
    }
  }

  // 3. Application data.
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& c : plans[i].chunks) {
      // At least one byte is asked for, because malloc(0) may return null, which would look like
      // running out of memory. The block is not freed here: it goes over to the object with the
      // chunk.
      void* block = std::malloc(c.data.empty() ? 1 : c.data.size());
      if (block == nullptr) return fail(MessageValue(path) + ": out of memory");
      if (!c.data.empty()) std::memcpy(block, c.data.data(), c.data.size());
      st.objects[i]->AddAppDataChunk(c.classId, c.superClass, c.subId, static_cast<DWORD>(c.data.size()), block);
    }
  }

  // 4. Each class's own fields; what a record refers to comes later in the
  // file, so loading from the end gives targets before their makers.
  static const json kEmpty = json::object();
  // Counts down without an unsigned index passing zero: with n = 3 the body sees 2, 1 and 0.
  for (std::size_t k = n; k-- > 0;) {
    ReferenceTarget* t = st.objects[k];
    JsonLoad loader(st, plans[k].fields != nullptr ? *plans[k].fields : kEmpty, k,
                    MessageValue(path) + ": record " + std::to_string(k) + " (" + NameOf(t) + ")");
    const IOResult r = t->Load(&loader);
    // Both tests are needed. A class may return IO_OK although one of its reads failed, and it may
    // return an error without giving a message, in which case the general text is used.
    if (r != IO_OK || !st.error.empty())
      return fail(MessageValue(path) + ": record " + std::to_string(k) + " (" + NameOf(t) + "): its class could not load it");
  }

  // 5. Post-load callbacks, by priority, then in registration order.
  std::stable_sort(st.callbacks.begin(), st.callbacks.end(), [](const PendingCallback& a, const PendingCallback& b) {
    return a.cb->Priority() < b.cb->Priority();
  });
  // The size is read again on each round because a callback gets a loader and may register another
  // callback. One added that way runs after those already sorted, whatever its priority. Since the
  // list may grow and move, pc must not be used after proc returns.
  for (std::size_t c = 0; c < st.callbacks.size(); ++c) {
    PendingCallback& pc = st.callbacks[c];
    // The loader has an empty group: a callback can report an error or register more work, but the
    // record's fields can no longer be read.
    JsonLoad loader(st, kEmpty, pc.record,
                    MessageValue(path) + ": record " + std::to_string(pc.record) + " (" + NameOf(st.objects[pc.record]) +
                        "), after loading");
    pc.cb->proc(&loader);
    if (!st.error.empty()) return fail(st.error);
  }
  // The callbacks go before Settle frees the records that nobody owns.
  st.callbacks.clear();

  // Success: hand every record to its owner.
  ReferenceTarget* root = st.objects[rootId];
  Settle(st, *holder, rootId);
  delete holder;
  holder = nullptr;
  // Set only once everything else has succeeded, so a file that fails to load does not change the
  // time base.
  SetTicksPerFrame(ticks);
  // The root comes back with no reference on it. The caller must put it into a reference slot or
  // delete it.
  return root;
}

}  // namespace

ReferenceTarget* LoadScene(const std::string& path, const SceneClassLookup& lookup, std::string& error) {
  error.clear();
  LoadState st;
  st.file = path;
  LoadHolder* holder = nullptr;
  // No exception leaves the loader: a class that throws (out of memory, say)
  // fails the load like any other error, and what was made is freed.
  try {
    return LoadInto(path, lookup, error, st, holder);
  } catch (const std::exception& e) {
    error = MessageValue(path) + ": loading failed: " + e.what();
  } catch (...) {
    error = MessageValue(path) + ": loading failed";
  }
  st.callbacks.clear();
  // The holder is null when the load failed before any object was made or when LoadInto already
  // cleaned up. It is set only when an exception cut the load short, so the objects are released
  // once.
  if (holder != nullptr) {
    try {
      Abandon(st, holder);
    } catch (...) {
    }
  }
  return nullptr;
}

// Reads only the folder list and makes no objects, and it does not look at the format or version
// fields. A file without "mapPaths" is a success with an empty result.
bool ReadSceneMapPaths(const std::string& path, std::vector<SceneMapPath>* out, std::string& error) {
  out->clear();
  error.clear();
  json doc;
  try {
    if (!ReadSceneDocument(path, &doc, error)) return false;
    if (!doc.is_object()) {
      error = MessageValue(path) + ": not a scene file (not a JSON object)";
      return false;
    }
    const auto it = doc.find("mapPaths");
    if (it == doc.end()) return true;
    if (!it->is_array()) {
      error = MessageValue(path) + ": field \"mapPaths\" must be a list of folders";
      return false;
    }
    const fs::path sceneFolder = fs::absolute(fs::path(path)).lexically_normal().parent_path();
    for (std::size_t i = 0; i < it->size(); ++i) {
      const json& d = (*it)[i];
      if (!d.is_string() || d.get_ref<const std::string&>().empty()) {
        error = MessageValue(path) + ": mapPaths[" + std::to_string(i) + "]: expected the text of a folder";
        return false;
      }
      const fs::path folder(d.get<std::string>());
      SceneMapPath m;
      m.relative = folder.is_relative();
      // For a scene in /work/shot the entry "../maps" becomes /work/maps. The relative flag
      // remembers the form in the file, so that saving can write it relative again.
      m.folder = (m.relative ? sceneFolder / folder : folder).lexically_normal().string();
      out->push_back(std::move(m));
    }
    return true;
  } catch (const std::exception& e) {
    error = MessageValue(path) + ": reading its map paths failed: " + e.what();
    // Folders collected before the exception are dropped, so that no partial list is mistaken for
    // the whole one.
    out->clear();
    return false;
  }
}
