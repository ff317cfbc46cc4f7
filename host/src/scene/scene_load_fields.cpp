// The JSON reader of a record's fields: the ILoad each class's Load and its
// post-load callbacks read through, naming the record and the field in every
// message.
#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "ioapi.h"
#include "message_value.h"
#include "scene_classes.h"
#include "scene_load.h"
#include "scene_text.h"

using nlohmann::json;

namespace scenefile {

namespace {

// Answers a class's typed reads from parsed JSON, looking each key up in the group on top of a
// stack of frames. Entering a group, list or item pushes a frame and leaving pops it, so reads and
// the paths in messages follow the class's position in the document. Failed reads end in one place
// that keeps the first message in the shared LoadState, which the load steps test afterwards.
// References read here are also noted in that state, because settling uses them to decide who owns
// a record. One reader serves one record's fields; after loading, each registered callback gets a
// fresh one over an empty group.
class JsonLoad : public ILoad {
 public:
  JsonLoad(LoadState& state, const json& fields, std::size_t record, std::string place)
      : state_(state), record_(record), place_(std::move(place)) {
    // The outermost frame has an empty path, so its keys appear in messages without a prefix.
    // Frames point into the caller's JSON, which must outlive the reader.
    stack_.push_back({&fields, ""});
  }

  using ILoad::ReadFloat;
  using ILoad::ReadInt;

  // Asks without recording an error. The reads treat an absent key as a failure of the load, so a
  // class must test an optional field here first.
  bool Has(const char* key) override {
    const json& cur = *stack_.back().node;
    return cur.is_object() && cur.contains(key);
  }

  bool ReadInt(const char* key, long long& value, long long lo, long long hi) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!v->is_number_integer()) return Wrong(key, "an integer", *v);
    long long n;
    // The JSON library keeps non-negative parsed integers as unsigned. 9223372036854775808 does
    // not fit a long long, and the cast would turn it negative before the range test could refuse
    // it.
    if (v->is_number_unsigned()) {
      const auto u = v->get<unsigned long long>();
      if (u > 0x7FFFFFFFFFFFFFFFULL) return Range(key, *v, lo, hi);
      n = static_cast<long long>(u);
    } else {
      n = v->get<long long>();
    }
    // Both bounds are inclusive, and |value| keeps its old content when the number is refused.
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
  // Values gather in a local list that replaces |values| only once every element has passed, so a
  // bad element leaves the caller's list as it was.
  bool ReadInts(const char* key, std::vector<int>& values, long long count) override {
    const json* v = List(key, count);
    if (v == nullptr) return false;
    std::vector<int> out;
    out.reserve(v->size());
    for (const json& e : *v) {
      // Each sign is tested in its own type before the cast to int: 3000000000 fails the unsigned
      // test, -2147483649 the signed one.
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
      // The limit is the largest finite float. A double beyond it, such as 1e39, has no defined
      // conversion to float.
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
      // A failure part way leaves |targets| untouched, though earlier entries stay noted as read
      // by reference; the recorded error fails the load anyway.
      ReferenceTarget* t = nullptr;
      if (!RefOf(key, e, t)) return false;
      out.push_back(t);
    }
    targets = std::move(out);
    return true;
  }

  // A true result must be paired with Leave; a false one has pushed nothing.
  bool EnterGroup(const char* key) override {
    const json* v = Field(key);
    if (v == nullptr) return false;
    if (!v->is_object()) return Wrong(key, "a group of fields", *v);
    stack_.push_back({v, Path(key)});
    return true;
  }
  bool EnterList(const char* key, std::size_t& count) override {
    const json* v = List(key, -1);
    if (v == nullptr) return false;
    count = v->size();
    // With a list on top, keyed reads fail, since they need a group; EnterItem has to come first.
    stack_.push_back({v, Path(key)});
    return true;
  }
  bool EnterItem(std::size_t index) override {
    const Frame& f = stack_.back();
    if (!f.node->is_array() || index >= f.node->size()) return Fail(place_ + ": " + f.path + ": no item " + std::to_string(index));
    const json& item = (*f.node)[index];
    // Built before the push, which may move the stack's storage and leave |f| dangling. Item 2 of
    // "keys" gets the path "keys[2]", and its field "time" is then reported as "keys[2].time".
    const std::string path = f.path + "[" + std::to_string(index) + "]";
    if (!item.is_object()) return Fail(place_ + ": field " + MessageValue(path) + ": expected a group of fields, found " + Kind(item));
    stack_.push_back({&item, path});
    return true;
  }
  void Leave() override {
    // The outermost frame stays, because the other methods use the top of the stack without
    // testing for an empty one.
    if (stack_.size() > 1) stack_.pop_back();
  }

  bool Fail(const std::string& what) override {
    // Only the first message is kept, so errors that follow from it cannot hide the cause. The
    // result is false in either case, which lets callers return it directly. A class's own "bad
    // order" raised inside keys[2] becomes the place, then ", in keys[2]: bad order".
    if (state_.error.empty()) {
      // Messages made here already carry the place; a class's own get it added.
      state_.error = what.rfind(place_, 0) == 0 ? what : place_ + (stack_.size() > 1 ? ", in " + stack_.back().path : std::string()) + ": " + what;
    }
    return false;
  }
  std::string ErrorText() override { return state_.error; }
  // Takes ownership of |cb|; it is freed when the list is cleared. The record number is kept so
  // that a later failure can name the record that registered it.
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
    // Must precede the is_number test, which also holds for integers: 3 reads "the integer 3", 3.5
    // "the number 3.5".
    if (v.is_number_integer()) return "the integer " + v.dump();
    if (v.is_number()) return "the number " + v.dump();
    if (v.is_string()) return "the text \"" + MessageValue(v.get_ref<const std::string&>()) + "\"";
    if (v.is_array()) return "a list";
    return "a group";
  }
  std::string Path(const char* key) const {
    const std::string& base = stack_.back().path;
    if (stack_.back().node->is_array()) return base;
    return base.empty() ? std::string(key) : base + "." + key;
  }
  std::string Where(const char* key) const { return place_ + ": field \"" + Path(key) + "\""; }
  const json* Field(const char* key) {
    const json& cur = *stack_.back().node;
    if (!cur.is_object() || key == nullptr || !cur.contains(key)) {
      Fail(Where(key != nullptr ? key : "") + " is missing");
      return nullptr;
    }
    // The contains test in Field is what permits this: indexing a const object by an absent key is
    // undefined.
    return &cur[key];
  }
  // A negative |count| accepts any length. With a count of 3, a list of two values is refused.
  const json* List(const char* key, long long count) {
    const json* v = Field(key);
    if (v == nullptr) return nullptr;
    if (!v->is_array()) {
      Wrong(key, "a list", *v);
      return nullptr;
    }
    // The sign is tested first, since -1 cast to size_t would be a huge length.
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
  // Null is a valid empty reference. Negative and fractional numbers are not stored as unsigned,
  // so the one test refuses them along with numbers past the last record.
  bool RefOf(const char* key, const json& v, ReferenceTarget*& target) {
    if (v.is_null()) {
      target = nullptr;
      return true;
    }
    if (!v.is_number_unsigned() || v.get<unsigned long long>() >= state_.objects.size())
      return Fail(Where(key) + ": " + MessageValue(v.dump()) + " names no record of the file");
    const auto index = static_cast<std::size_t>(v.get<unsigned long long>());
    target = state_.objects[index];
    // Settle relies on both notes. If record 4 reads record 7, readByRef[7] lets 7 survive outside
    // any reached slot, and reads[4] leads the walk from 4 on to 7.
    if (index < state_.readByRef.size()) state_.readByRef[index] = true;
    if (record_ < state_.reads.size()) state_.reads[record_].push_back(index);
    return true;
  }

  LoadState& state_;
  std::size_t record_;
  std::string place_;
  std::vector<Frame> stack_;
};

}  // namespace

// A class may ignore a failed read and still return IO_OK, so the caller has to test |st.error| as
// well as the result.
IOResult LoadRecordFields(LoadState& st, ReferenceTarget* t, const json& fields, std::size_t record, std::string place) {
  JsonLoad loader(st, fields, record, std::move(place));
  return t->Load(&loader);
}

bool RunPostLoadCallbacks(LoadState& st) {
  // Callbacks have no fields to read: a keyed read in one fails as missing. They can still report
  // through Fail and ask for the file version.
  static const json kEmpty = json::object();
  // Lower priorities run first and equal ones keep their order: A, B, C with priorities 5, 0, 5
  // run as B, A, C.
  std::stable_sort(st.callbacks.begin(), st.callbacks.end(), [](const PendingCallback& a, const PendingCallback& b) {
    return a.cb->Priority() < b.cb->Priority();
  });
  // The size is read again on each pass, so a callback registered by a running one is run too,
  // after those already listed whatever its priority. Such growth can move the elements, so |pc|
  // must not be used after proc.
  for (std::size_t c = 0; c < st.callbacks.size(); ++c) {
    PendingCallback& pc = st.callbacks[c];
    JsonLoad loader(st, kEmpty, pc.record,
                    MessageValue(st.file) + ": record " + std::to_string(pc.record) + " (" + NameOf(st.objects[pc.record]) +
                        "), after loading");
    pc.cb->proc(&loader);
    // A callback's failure is noticed only through the recorded error; those after it do not run.
    if (!st.error.empty()) return false;
  }
  st.callbacks.clear();
  return true;
}

}  // namespace scenefile
