// Scene files: round trips of references, parameter blocks, application
// data; conversion of old parameter blocks; errors that name their place
// and leave nothing behind; saving that never damages the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera.h"
#include "core_standins.h"
#include "inode.h"
#include "light.h"
#include "ovltest/files.h"
#include "primitives.h"
#include "scene_io.h"
#include "stdmat.h"

namespace {

// The same two numbers are the last arguments of VersionedDesc below. Both places must change
// together, or the descriptor would no longer answer for the id the object reports.
constexpr Class_ID kVersionedClass(0x7E570005, 5);

// An object whose parameter block has grown from three parameters
// (version 1) to four (version 2), converted after loading.
ParamBlockDescID kDescV1[] = {
    {TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_INT, nullptr, FALSE, 1}, {TYPE_INT, nullptr, TRUE, 2}};
// The fourth field is the parameter's id. Ids 0 to 2 keep their meaning from version 1 and id 3 is
// new, so a conversion that matches by id carries three values over and leaves the fourth at its
// default.
ParamBlockDescID kDescV2[] = {{TYPE_FLOAT, nullptr, TRUE, 0},
                              {TYPE_INT, nullptr, FALSE, 1},
                              {TYPE_INT, nullptr, TRUE, 2},
                              {TYPE_INT, nullptr, FALSE, 3}};
// The arguments are the description, its number of parameters and its version. A count that
// disagrees with the array would describe parameters that do not exist.
ParamVersionDesc kOldVersions[] = {ParamVersionDesc(kDescV1, 3, 1)};
ParamVersionDesc kCurrentVersion(kDescV2, 4, 2);

class VersionedObject : public SimpleObject, private Counted {
 public:
  // A new object starts with a block of the current version. When a file is loaded, slot 0
  // receives the saved block instead, which may be of another version.
  VersionedObject() { ReplaceReference(0, CreateParameterBlock(kDescV2, 4, 2)); }
  void BuildObjectMesh(TimeValue) override {}
  Class_ID ClassIdentity() override { return kVersionedClass; }
  void ClassNameText(CStr& s) override { s = "VersionedObject"; }
  IOResult Load(ILoad* iload) override {
    // Load only registers the conversion, which runs after loading and works on slot 0 of this
    // object. The outcome is seen in the version tests: an older block is replaced, while one
    // newer than the current version makes the whole load fail.
    iload->RegisterPostLoadCallback(new ParamBlockPLCB(kOldVersions, 1, &kCurrentVersion, this, 0));
    return IO_OK;
  }
};

using GroupDesc = TestClassDesc<TestGroup, MATERIAL_CLASS_ID, 0x7E570002, 2>;
using NodeDesc = TestClassDesc<TestNode, BASENODE_CLASS_ID, 0x7E570003, 3>;
using BoxDesc = TestClassDesc<TestBox, GEOMOBJECT_CLASS_ID, 0x7E570004, 4>;
using VersionedDesc = TestClassDesc<VersionedObject, GEOMOBJECT_CLASS_ID, 0x7E570005, 5>;

std::string ReadText(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, which matters where tests cut the text at
  // exact lengths or compare it before and after. A file that cannot be opened gives an empty
  // text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // The old content is dropped first, so a shorter document leaves no tail of a longer one. The
  // stream closes when the function returns, so the next load sees the complete text.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class SceneIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live0_ = LiveCount::Value();
    dir_ = tmp_.path().string();
    path_ = dir_ + "/scene.json";
    RegisterSceneClass(&group_);
    RegisterSceneClass(&node_);
    RegisterSceneClass(&versioned_);
  }
  void TearDown() override {
    // The registry was given pointers to descriptors that are members of this fixture, so they
    // must be taken out before the fixture is destroyed.
    UnregisterSceneClass(&group_);
    UnregisterSceneClass(&node_);
    UnregisterSceneClass(&versioned_);
    EXPECT_EQ(LiveCount::Value(), live0_) << "stand-ins left alive";
  }
  int Live() const { return LiveCount::Value() - live0_; }
  // The box class is known only through the lookup given to LoadScene.
  SceneClassLookup Lookup() {
    // The function captures this and hands out a pointer to box_, so it must not be used after the
    // fixture is gone. For any other class it answers null, and the group, node and versioned
    // classes are then found among the registered ones.
    return [this](SClass_ID s, Class_ID c) -> ClassDesc* {
      return s == box_.SuperClassIdentity() && c == box_.ClassIdentity() ? &box_ : nullptr;
    };
  }
  ReferenceTarget* Load(std::string& error) { return LoadScene(path_, Lookup(), error); }

  GroupDesc group_;
  NodeDesc node_;
  BoxDesc box_;
  VersionedDesc versioned_;
  ovltest::TempDir tmp_{"scene_io_"};
  std::string dir_, path_;

 private:
  int live0_ = 0;
};

void* Copy(const std::vector<unsigned char>& bytes) {
  // malloc(0) may return null, so an empty chunk still gets one byte and a real pointer. The tests
  // hand the memory to AddAppDataChunk and never free it themselves.
  void* p = std::malloc(bytes.empty() ? 1 : bytes.size());
  // The copy is skipped for an empty vector because its data() may be null, which memcpy does not
  // accept even for a length of 0.
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

TEST_F(SceneIoTest, ReferencesValuesAndSharingRoundTrip) {
  // root (material group) -> node -> box; node's material and root slot 1
  // share one material.
  auto* root = new TestGroup(2);
  auto* node = new TestNode();
  auto* box = new TestBox();
  auto* mtl = new TestGroup(0);
  mtl->value = 42;
  // The quotes need escaping in JSON, and the last two bytes do not form valid UTF-8, which JSON
  // text requires. The name comes back unchanged only if the writer encodes such bytes and the
  // reader undoes it.
  mtl->name = "Wood \"oak\" \xE9\xFF";  // Latin-1 bytes, not UTF-8
  // Two keys, 10 at time 0 and 30 at time 4800, give 20 halfway at 2400. Reading that value after
  // the load shows that both keys and their times were kept, not just one current value.
  box->pblock->SetValue(0, 0, 10.0f);
  box->pblock->SetValue(0, 4800, 30.0f);
  box->pblock->SetValue(1, 0, 6);
  node->ReplaceReference(0, box);
  node->ReplaceReference(1, mtl);
  root->ReplaceReference(0, node);
  root->ReplaceReference(1, mtl);
  // The rate is 200 only while saving and is put back to 160 before the load. The later check for
  // 200 can then pass only if the load took the rate from the file.
  SetTicksPerFrame(200);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  SetTicksPerFrame(160);
  // Deleting the root takes everything it holds with it, including the material held by two slots.
  // The count must reach 0 here, so that the later count of 4 covers loaded objects only.
  root->DeleteThis();
  ASSERT_EQ(Live(), 0);

  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(GetTicksPerFrame(), 200);
  SetTicksPerFrame(160);
  EXPECT_TRUE(box_.lastLoading);
  auto* lroot = static_cast<TestGroup*>(loaded);
  auto* lnode = static_cast<TestNode*>(lroot->GetReference(0));
  ASSERT_NE(lnode, nullptr);
  auto* lbox = static_cast<TestBox*>(lnode->object);
  ASSERT_NE(lbox, nullptr);
  EXPECT_EQ(lnode->material, lroot->GetReference(1)) << "one material, shared as before";
  auto* lmtl = static_cast<TestGroup*>(lnode->material);
  EXPECT_EQ(lmtl->value, 42);
  EXPECT_EQ(lmtl->name, "Wood \"oak\" \xE9\xFF");
  float size = 0;
  int segs = 0;
  // GetValue narrows the interval it is given to the span in which the value holds, so the widest
  // one is passed in. The tests do not look at the result.
  Interval iv = FOREVER;
  lbox->pblock->GetValue(0, 2400, size, iv);
  lbox->pblock->GetValue(1, 0, segs, iv);
  EXPECT_FLOAT_EQ(size, 20.0f) << "keys survive and interpolate";
  EXPECT_EQ(segs, 6);
  EXPECT_EQ(lbox->pblock->NumKeys(0), 2);
  // The four are the root group, the node, the box and the material. The material sits in two
  // slots but counts once, since sharing it must not create a second copy.
  EXPECT_EQ(Live(), 4) << "the box's own constructor block was replaced and freed";
  loaded->DeleteThis();
}

TEST_F(SceneIoTest, AppDataChunksSurviveByteForByte) {
  auto* root = new TestGroup(1);
  auto* box = new TestBox();
  root->ReplaceReference(0, box);
  std::vector<unsigned char> all(256), word = {0x23, 0x5C, 0x9B, 0x57}, empty;
  // The values run from 255 down to 0, so each possible byte occurs once and an encoding that
  // loses or alters any of them is noticed.
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(255 - i);
  const Class_ID cid(0x579B5C23, 0x36944617);
  box->AddAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0, 4, Copy(word));
  box->AddAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 1, 256, Copy(all));
  // This covers the extremes: the largest 32-bit super-class id and sub-id, and a chunk with no
  // data. An id read back as a signed or narrower number would not match in the lookup below.
  box->AddAppDataChunk(Class_ID(9, 9), 0xFFFFFFFF, 0xFFFFFFFF, 0, Copy(empty));
  // Three zero bytes check that the length comes from the chunk and not from the first zero in its
  // data.
  root->AddAppDataChunk(cid, MATERIAL_CLASS_ID, 7, 3, Copy({0, 0, 0}));
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();

  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << error;
  auto* lbox = static_cast<TestBox*>(loaded->GetReference(0));
  struct Expect {
    Animatable* on;
    Class_ID cid;
    SClass_ID sid;
    DWORD sub;
    std::vector<unsigned char> bytes;
  } cases[] = {{lbox, cid, GEOMOBJECT_CLASS_ID, 0, word},
               {lbox, cid, GEOMOBJECT_CLASS_ID, 1, all},
               {lbox, Class_ID(9, 9), 0xFFFFFFFF, 0xFFFFFFFF, empty},
               {loaded, cid, MATERIAL_CLASS_ID, 7, {0, 0, 0}}};
  for (const Expect& e : cases) {
    AppDataChunk* c = e.on->GetAppDataChunk(e.cid, e.sid, e.sub);
    ASSERT_NE(c, nullptr) << "sub-id " << e.sub;
    ASSERT_EQ(c->length, e.bytes.size());
    // An empty chunk is compared by length alone, because its pointers need not be valid for
    // memcmp.
    if (!e.bytes.empty()) {
      EXPECT_EQ(std::memcmp(c->data, e.bytes.data(), e.bytes.size()), 0);
    }
  }
  EXPECT_EQ(lbox->AppDataChunks().size(), 3u);
  loaded->DeleteThis();
}

TEST_F(SceneIoTest, VersionOneBlockLoadsAsVersionTwoById) {
  auto* root = new TestGroup(1);
  auto* obj = new VersionedObject();
  // An object as an older release saved it: a three-parameter block.
  obj->ReplaceReference(0, CreateParameterBlock(kDescV1, 3, 1));
  // The first parameter goes from 72 at time 0 to 80 at time 160, so it reads 76 at time 80. That
  // value shows that the conversion carried the keys over and not just a constant.
  obj->pblock->SetValue(0, 0, 72.0f);
  obj->pblock->SetValue(0, 160, 80.0f);
  obj->pblock->SetValue(1, 0, 1);
  obj->pblock->SetValue(2, 0, 55);
  root->ReplaceReference(0, obj);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();

  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << error;
  auto* lobj = static_cast<VersionedObject*>(loaded->GetReference(0));
  IParamBlock* pb = lobj->pblock;
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->GetVersion(), 2u);
  ASSERT_EQ(pb->NumParams(), 4);
  float h = 0;
  // The values start at -1 so that a read that sets nothing cannot pass as the default of 0
  // expected for the new parameter.
  int cast = -1, bright = -1, jitter = -1;
  Interval iv = FOREVER;
  pb->GetValue(0, 80, h, iv);
  pb->GetValue(1, 0, cast, iv);
  pb->GetValue(2, 0, bright, iv);
  pb->GetValue(3, 0, jitter, iv);
  EXPECT_FLOAT_EQ(h, 76.0f) << "keys carried over";
  EXPECT_EQ(cast, 1);
  EXPECT_EQ(bright, 55);
  EXPECT_EQ(jitter, 0) << "the new parameter takes its default";
  EXPECT_EQ(Live(), 2) << "the old block is freed";
  loaded->DeleteThis();
}

TEST_F(SceneIoTest, BlockNewerThanTheClassFailsTheLoad) {
  auto* root = new TestGroup(1);
  auto* obj = new VersionedObject();
  // The block is labelled version 3 while the class knows nothing beyond 2. The save still
  // succeeds, and the load has to report the object owning the block, which is record 1 because
  // the root is record 0.
  ParamBlockDescID v3[] = {{TYPE_FLOAT, nullptr, TRUE, 0}};
  obj->ReplaceReference(0, CreateParameterBlock(v3, 1, 3));
  root->ReplaceReference(0, obj);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  EXPECT_EQ(Load(error), nullptr);
  EXPECT_NE(error.find("record 1 (VersionedObject)"), std::string::npos) << error;
  EXPECT_NE(error.find("version 3 is newer"), std::string::npos) << error;
  EXPECT_EQ(Live(), 0);
}

// A small valid scene to break in various ways.
void GoodScene(TestGroup*& root) {
  // The caller receives the root through the reference and must delete it. Saving this scene gives
  // five records, because the box brings a parameter block of its own.
  root = new TestGroup(2);
  auto* node = new TestNode();
  auto* box = new TestBox();
  node->ReplaceReference(0, box);
  root->ReplaceReference(0, node);
  auto* m = new TestGroup(0);
  m->value = 5;
  root->ReplaceReference(1, m);
}

TEST_F(SceneIoTest, BrokenFilesGiveErrorsNamingThePlaceAndLeaveNothing) {
  TestGroup* root = nullptr;
  GoodScene(root);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  const std::string good = ReadText(path_);
  const nlohmann::json doc = nlohmann::json::parse(good);
  // Record order follows the save walk: 0 root, 1 node, 2 material, 3 box, 4 block.
  ASSERT_EQ(doc["records"].size(), 5u);
  // The cases below address records by number, so this makes sure record 2 really is the material.
  // A change in the order of saving then fails here and not in a confusing way further down.
  ASSERT_EQ(doc["records"][2]["classId"], nlohmann::json::array({0x7E570002, 2}));

  struct Case {
    const char* name;
    // Each edit works on a fresh copy of the valid document, so the cases do not affect one
    // another.
    std::function<void(nlohmann::json&)> edit;
    const char* expect;
  } cases[] = {
      {"later version", [](nlohmann::json& d) { d["version"] = kSceneFileVersion + 1; }, "written by a later version"},
      {"foreign format", [](nlohmann::json& d) { d["format"] = "other"; }, "not a scene file"},
      {"wrong field type", [](nlohmann::json& d) { d["records"][2]["fields"]["value"] = "five"; },
       "record 2 (TestGroup): field \"value\": expected an integer, found the text \"five\""},
      {"missing field", [](nlohmann::json& d) { d["records"][2]["fields"].erase("name"); },
       "record 2 (TestGroup): field \"name\" is missing"},
      {"out of range", [](nlohmann::json& d) { d["records"][0]["fields"]["slots"] = 1000; },
       "record 0 (TestGroup): field \"slots\": 1000 is outside 0..64"},
      {"unknown class", [](nlohmann::json& d) { d["records"][3]["classId"] = {1, 2}; }, "record 3: unknown class (0x1, 0x2)"},
      {"reference out of range", [](nlohmann::json& d) { d["records"][1]["refs"][0] = 99; },
       "record 1: field \"refs[0]\": 99 names no other record"},
      {"too many slots", [](nlohmann::json& d) { d["records"][1]["refs"].push_back(nullptr); },
       "record 1 (TestNode): 3 references saved, the class has 2"},
      {"bad chunk data", [](nlohmann::json& d) {
         // Four characters is a correct length for base64, but "@" is not in its alphabet. The
         // case therefore tests the check of the characters and not the check of the length.
         d["records"][3]["appData"] = {{{"classId", {1, 1}}, {"superClassId", 16}, {"subId", 0}, {"data", "@@@@"}}};
       }, "record 3: field \"appData[0]\": data is not valid base64"},
      {"bad parameter", [](nlohmann::json& d) { d["records"][4]["fields"]["params"][0]["keys"][0]["value"] = nullptr; },
       "record 4 (Parameters): field \"params[0].keys[0].value\": expected a number, found null"},
      {"record ids out of order", [](nlohmann::json& d) { d["records"][3]["id"] = 7; }, "record 3: field \"id\" must be 3"},
      {"root out of range", [](nlohmann::json& d) { d["root"] = 5; }, "field \"root\" must name a record"},
      {"reference cycle", [](nlohmann::json& d) { d["records"][2]["refs"] = {0}; d["records"][2]["fields"]["slots"] = 1; },
       "a reference cycle"},
  };
  for (const Case& c : cases) {
    nlohmann::json d = doc;
    if (std::string(c.name) == "bad parameter") {
      // Give the block a key to break.
      d["records"][4]["fields"]["params"][0]["keys"] = {{{"time", 0}, {"value", 1.0}}};
    }
    // The edit comes after the key has been added, because the bad-parameter case overwrites the
    // value of that very key.
    c.edit(d);
    WriteText(path_, d.dump());
    EXPECT_EQ(Load(error), nullptr) << c.name;
    EXPECT_NE(error.find(path_), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    // Some cases fail before any object exists and others when part of the scene has already been
    // built. The count must be 0 in both situations.
    EXPECT_EQ(Live(), 0) << c.name << ": something of the file was left";
  }
}

TEST_F(SceneIoTest, NumbersBeyondADoubleAndLongValuesGiveShortMessagesNamingThePlace) {
  // Once the JSON library's own text for "1e400", and values of any length
  // echoed whole in the message.
  TestGroup* root = nullptr;
  GoodScene(root);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  const nlohmann::json doc = nlohmann::json::parse(ReadText(path_));
  // The text is 1048576 bytes long. Written as JSON it gains two quotes, which is why one expected
  // message speaks of 1048578 bytes.
  const std::string longText(1 << 20, 'x');
  auto edited = [&doc](const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json d = doc;
    edit(d);
    return d.dump();
  };
  // The numbers are put into the finished text because a JSON value held in memory stores them as
  // a double, which cannot represent 1e400. If the searched text is missing, the check reports it
  // and the input is returned unchanged.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    // Both long texts are cut after 200 characters. For the reference the quoted JSON form is cut,
    // so the opening quote takes one place and 199 letters follow. For the number the bare text is
    // cut, leaving 200 letters.
    std::string expect;
  } cases[] = {
      {"a number beyond a double", replaced(doc.dump(), "\"value\":5", "\"value\":1e400"),
       path_ + ": records[2].fields.value: the number 1e400 is beyond the range of a number"},
      {"a negative one in a list", replaced(doc.dump(), "\"records\":[", "\"extra\":[0,[1,-2e999]],\"records\":["),
       path_ + ": extra[1][1]: the number -2e999 is beyond the range of a number"},
      {"a long text where a reference stands",
       edited([&](nlohmann::json& d) { d["records"][1]["refs"][0] = longText; }),
       "record 1: field \"refs[0]\": \"" + std::string(199, 'x') + "... (1048578 bytes) names no other record"},
      {"a long text where a number stands",
       edited([&](nlohmann::json& d) { d["records"][2]["fields"]["value"] = longText; }),
       "field \"value\": expected an integer, found the text \"" + std::string(200, 'x') + "... (1048576 bytes)\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(path_, c.text);
    EXPECT_EQ(Load(error), nullptr);
    // The printed message is shortened as well, since an error that repeated the whole value would
    // put a megabyte into the test output.
    EXPECT_NE(error.find(c.expect), std::string::npos) << error.substr(0, 1000);
    EXPECT_LT(error.size(), 600u) << error.substr(0, 1000);
    EXPECT_EQ(Live(), 0);
  }
}

TEST_F(SceneIoTest, RecordsTheRootDoesNotReachAreFreed) {
  // Once leaked: a record that no slot, no reference read and no root held
  // was left alive after the load.
  TestGroup* root = nullptr;
  GoodScene(root);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  nlohmann::json d = nlohmann::json::parse(ReadText(path_));
  d["root"] = 1;  // the node: record 0, the old root, is now reached by nothing
  WriteText(path_, d.dump());
  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << error;
  // The cast yields null for another class, so this shows that the changed root number was
  // followed and the node was returned.
  EXPECT_NE(dynamic_cast<TestNode*>(loaded), nullptr);
  // Deleting the node also frees its box. The old root and the material only it held must already
  // have been freed by the load, or the count below would not be 0.
  loaded->DeleteThis();
  EXPECT_EQ(Live(), 0) << "an unreached record was left alive";
}

// A group that also knows one other target besides its slots, written with
// WriteRef: the loaded pointer is the group's own business, not a slot's.
constexpr Class_ID kKnowsClass(0x7E570007, 7);
class KnowsGroup : public TestGroup {
 public:
  // A plain pointer that holds no reference. Deleting the group does not delete the target, so
  // whoever deletes a loaded group must see to the target separately.
  ReferenceTarget* known = nullptr;
  Class_ID ClassIdentity() override { return kKnowsClass; }
  IOResult Save(ISave* isave) override {
    // The group's own fields are written first, and Load reads them first as well. The field
    // "known" comes in addition to them.
    TestGroup::Save(isave);
    isave->WriteRef("known", known);
    return IO_OK;
  }
  IOResult Load(ILoad* iload) override {
    // If the group's own fields cannot be read, the reference is not tried. Either failure ends in
    // IO_ERROR, which refuses the file.
    if (TestGroup::Load(iload) != IO_OK || !iload->ReadRef("known", known)) return IO_ERROR;
    return IO_OK;
  }
};
using KnowsDesc = TestClassDesc<KnowsGroup, MATERIAL_CLASS_ID, 0x7E570007, 7>;

// One record of a hand-made scene file of stand-in groups.
nlohmann::json GroupRecord(std::size_t id, nlohmann::json refs, int value, const Class_ID& cls = kTestGroupClass) {
  // The slot count is taken from refs, so the group always has as many slots as the record has
  // references. It must be read here, before refs is moved into the record below.
  nlohmann::json fields = {{"value", value}, {"name", ""}, {"slots", refs.size()}};
  // The field must be present for this class, as its Load asks for it. Null stands for no target
  // until a case puts a record id there.
  if (cls == kKnowsClass) fields["known"] = nullptr;
  return {{"id", id}, {"classId", {cls.PartA(), cls.PartB()}}, {"superClassId", MATERIAL_CLASS_ID},
          {"refs", std::move(refs)}, {"fields", std::move(fields)}};
}

TEST_F(SceneIoTest, ARecordNothingReachesNeverFreesWhatTheLoadKeeps) {
  // Once a use after free: a record that nothing reaches but that holds the
  // root (or a record the root read by reference) was freed after the load
  // and took the held record with it, so the load answered a freed root.
  // The file found by fuzzing, 280 bytes: two multi-materials, the second
  // holding the first, the root.
  WriteText(path_,
            R"({"format":"ovl-scene","version":1,"ticksPerFrame":160,"root":0,"records":[{"id":0,"classId":[512,0],)"
            R"("superClassId":3072,"refs":[],"appData":[],"fields":{"name":"A","count":0}},{"id":1,"classId":[512,0],)"
            R"("superClassId":3072,"refs":[0],"appData":[],"fields":{"name":"B","count":1}}]})");
  std::string error;
  // No lookup is passed, since the file uses only a class that the host knows by itself.
  ReferenceTarget* multi = LoadScene(path_, nullptr, error);
  ASSERT_NE(multi, nullptr) << error;
  ASSERT_EQ(multi->ClassIdentity(), MULTI_MTL_CLASS_ID);
  EXPECT_EQ(static_cast<MultiMtl*>(multi)->GetName(), CStr("A"));
  EXPECT_EQ(multi->RefCount(), 0) << "the unreached holder let go of the root";
  multi->DeleteThis();

  KnowsDesc knows;
  RegisterSceneClass(&knows);
  auto scene = [](std::size_t root, std::vector<nlohmann::json> records) {
    // These documents leave out the ticks per frame, and the records leave out their application
    // data, so the cases also rely on both being optional.
    return nlohmann::json{{"format", "ovl-scene"}, {"version", 1}, {"root", root}, {"records", records}};
  };
  auto knowing = [](std::size_t id, std::size_t known, int value) {
    nlohmann::json r = GroupRecord(id, nlohmann::json::array(), value, kKnowsClass);
    // The target is written as a plain record id, the same form that the entries of refs use.
    r["fields"]["known"] = known;
    return r;
  };
  const auto none = nlohmann::json::array();
  // Refused by the class's own load, which runs from the last record back.
  auto badValue = [&](std::size_t id) {
    nlohmann::json r = GroupRecord(id, none, 0);
    r["fields"]["value"] = "three";
    return r;
  };
  struct Case {
    const char* name;
    nlohmann::json doc;
    int rootValue;   // 0: the file is refused
    int knownValue;  // 0: the root knows nothing by reference
    int live;        // stand-ins alive after the load
  } cases[] = {
      {"unreached record holds the root",
       scene(0, {GroupRecord(0, none, 1), GroupRecord(1, {0}, 2)}), 1, 0, 1},
      {"two unreached records hold the root, one holds the other",
       scene(0, {GroupRecord(0, none, 1), GroupRecord(1, {0}, 2), GroupRecord(2, {1, 0}, 3)}), 1, 0, 1},
      {"root is the last record, held by the first",
       scene(1, {GroupRecord(0, {1}, 2), GroupRecord(1, none, 1)}), 1, 0, 1},
      {"unreached record holds what the root read by reference",
       scene(0, {knowing(0, 1, 1), GroupRecord(1, none, 7), GroupRecord(2, {1}, 3)}), 1, 7, 2},
      {"the root read its own unreached holder's target, which holds more",
       scene(0, {knowing(0, 2, 1), GroupRecord(1, {2}, 3), GroupRecord(2, {3}, 7), GroupRecord(3, none, 8)}), 1, 7, 3},
      {"unreached record shares the root's target",
       scene(0, {GroupRecord(0, {1}, 1), GroupRecord(1, none, 7), GroupRecord(2, {1}, 3)}), 1, 0, 2},
      {"refused after the slots were restored", scene(0, {GroupRecord(0, none, 1), GroupRecord(1, {0}, 2), badValue(2)}),
       0, 0, 0},
      {"refused after the reference was read",
       scene(0, {knowing(0, 1, 1), GroupRecord(1, none, 7), GroupRecord(2, {1}, 3), badValue(3)}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(path_, c.doc.dump());
    ReferenceTarget* loaded = Load(error);
    // A refused file must leave nothing, even though the slots were restored and references read
    // before the last record's text value was met. The remaining checks need a root, so the case
    // ends here.
    if (c.rootValue == 0) {
      EXPECT_EQ(loaded, nullptr);
      EXPECT_NE(error.find("expected an integer"), std::string::npos) << error;
      EXPECT_EQ(Live(), 0);
      continue;
    }
    ASSERT_NE(loaded, nullptr) << error;
    auto* root = static_cast<TestGroup*>(loaded);
    EXPECT_EQ(root->value, c.rootValue);
    EXPECT_EQ(Live(), c.live);
    ReferenceTarget* known = nullptr;
    if (c.knownValue != 0) {
      // The pointer is copied out before the root is deleted, because it is a member of the root
      // and cannot be read afterwards.
      known = static_cast<KnowsGroup*>(root)->known;
      ASSERT_NE(known, nullptr);
      EXPECT_EQ(static_cast<TestGroup*>(known)->value, c.knownValue);
      EXPECT_EQ(known->RefCount(), 0) << "no slot holds it; it is the root's";
    }
    loaded->DeleteThis();
    // The root's deletion leaves this target alive, so the test deletes it. Whatever the target
    // holds in its own slots goes with it, which brings the count back to 0.
    if (known != nullptr) known->DeleteThis();
    EXPECT_EQ(Live(), 0);
  }
  // The descriptor is a local variable, so it is taken out of the registry before it goes out of
  // scope.
  UnregisterSceneClass(&knows);
}

TEST_F(SceneIoTest, TruncatedFilesAreRefusedAtEveryLength) {
  TestGroup* root = nullptr;
  GoodScene(root);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  const std::string good = ReadText(path_);
  // Every cut but the trailing line end leaves an incomplete document.
  for (std::size_t len = 0; len + 1 < good.size(); len += 7) {
    WriteText(path_, good.substr(0, len));
    ASSERT_EQ(Load(error), nullptr) << "cut at " << len;
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_EQ(Live(), 0) << "cut at " << len;
  }
  WriteText(path_, good);
  // The uncut text must load, which shows that the failures above came from the cuts and not from
  // the scene itself.
  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << error;
  loaded->DeleteThis();
  // Deep nesting is refused without exhausting the stack.
  WriteText(path_, std::string(200000, '[') + std::string(200000, ']'));
  EXPECT_EQ(Load(error), nullptr);
  EXPECT_NE(error.find("not a scene file"), std::string::npos) << error;
  EXPECT_EQ(LoadScene(dir_ + "/missing.json", Lookup(), error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// An object that cannot do without its parameter block, as the figure
// object: an empty slot 0 is refused as well as a target of another kind.
// Counts its loads, which must never run for a file that is refused.
constexpr Class_ID kNeedsBlockClass(0x7E570008, 8);
class NeedsBlock : public TestBox {
 public:
  // The counter is returned by reference so that the test can set it to 0 as well as read it. It
  // belongs to the class because the objects are created by the loader and the test never holds
  // them.
  static int& Loads() {
    static int n = 0;
    return n;
  }
  Class_ID ClassIdentity() override { return kNeedsBlockClass; }
  void ClassNameText(CStr& s) override { s = "NeedsBlock"; }
  IOResult Load(ILoad*) override {
    ++Loads();
    return IO_OK;
  }
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override {
    // Only the empty slot 0 is decided here, and everything else is left to the box. The text put
    // into expected is what the error names as the kind the class takes.
    if (i == 0 && target == nullptr) {
      expected = "a parameter block";
      return false;
    }
    return TestBox::AcceptsReference(i, target, expected);
  }
};
using NeedsBlockDesc = TestClassDesc<NeedsBlock, GEOMOBJECT_CLASS_ID, 0x7E570008, 8>;

// The id of the |n|-th record of class |c| in a saved scene.
long long RecordOf(const nlohmann::json& doc, const Class_ID& c, int n = 0) {
  for (const nlohmann::json& r : doc["records"]) {
    // The counter goes down only when the class matches, because && skips its right side
    // otherwise. With n = 1 the first match makes it 0 and is passed over, and the second match is
    // returned.
    if (r["classId"] == nlohmann::json::array({c.PartA(), c.PartB()}) && n-- == 0) return r["id"].get<long long>();
  }
  ADD_FAILURE() << "no record of class " << c.PartA();
  return -1;
}

TEST_F(SceneIoTest, AReferenceOfAKindItsSlotDoesNotTakeIsRefusedBeforeAnyObjectLoads) {
  // Once a crash: a figure object whose parameter block slot was empty, or
  // held a material, was loaded and then read its block at render start.
  // Every class with slots of fixed kinds states them; the loader refuses
  // the record, by id, before any Load runs.
  NeedsBlockDesc needsBlock;
  RegisterSceneClass(&needsBlock);
  {
    INode* root = CreateNode(nullptr, "Root");
    auto* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(1);
    // The variable may share its name with the standard namespace: in std::string, the name before
    // :: is looked up among namespaces and types only, so the variable is ignored there.
    StdMat* std = NewDefaultStdMat();
    MultiTex* mix = NewDefaultMixTex();
    mix->SetSubTexmap(0, NewDefaultBitmapTex());
    std->SetSubTexmap(ID_DI, mix);
    multi->SetSubMtl(0, std);
    INode* ground = CreateNode(new PlaneObject(10.0f, 10.0f), "Ground");
    ground->SetMtl(multi);
    root->AttachChild(ground, 0);
    root->AttachChild(CreateNode(NewDefaultCamera(), "Cam"), 0);
    root->AttachChild(CreateNode(NewDefaultLight(), "Sun"), 0);
    root->AttachChild(CreateNode(new NeedsBlock(), "Figure"), 0);
    std::string error;
    ASSERT_TRUE(SaveScene(path_, root, error)) << error;
    root->DeleteThis();
  }
  const nlohmann::json doc = nlohmann::json::parse(ReadText(path_));
  // Nodes are numbered among themselves in saved order: 0 is the root, 1 the ground, 2 the
  // camera's node and 3 the light's. Attaching the children in another order above would shift
  // these numbers.
  const long long rootNode = RecordOf(doc, NODE_CLASS_ID), groundNode = RecordOf(doc, NODE_CLASS_ID, 1);
  const long long sunNode = RecordOf(doc, NODE_CLASS_ID, 3);
  const long long plane = RecordOf(doc, PLANE_OBJECT_CLASS_ID), camera = RecordOf(doc, SIMPLE_CAMERA_CLASS_ID);
  const long long light = RecordOf(doc, GEN_LIGHT_CLASS_ID), figure = RecordOf(doc, kNeedsBlockClass);
  const long long multi = RecordOf(doc, MULTI_MTL_CLASS_ID), std = RecordOf(doc, DEFAULT_STDMAT_CLASS_ID);
  const long long mix = RecordOf(doc, MIX_TEX_CLASS_ID), bitmap = RecordOf(doc, BITMAP_TEX_CLASS_ID);
  // The camera's parameter block serves as a target of the wrong kind for a map slot. Its id is
  // taken from the camera's first reference because several blocks in the file share one class.
  const long long cameraBlock = doc["records"][camera]["refs"][0].get<long long>();
  const nlohmann::json none = nullptr;
  struct Case {
    const char* name;
    long long record;
    // A node has its object in slot 0, its material in slot 1 and its children from slot 2 on. The
    // standard material has its block in slot 0 and its maps after it, hence the 1 added to the
    // map id.
    int slot;
    nlohmann::json target;  // a record id, or null
    std::string expect;     // what the message says after "record R (Class): "
  } cases[] = {
      {"the figure's block slot is empty", figure, 0, none, "reference 0 holds nothing; the class takes a parameter block there"},
      {"the figure's block slot holds a material", figure, 0, std,
       "reference 0 holds record " + std::to_string(std) + " (Standard); the class takes a parameter block there"},
      {"a node's object slot holds a material", groundNode, 0, std, "reference 0 holds record " + std::to_string(std) +
                                                                     " (Standard); the class takes an object there"},
      {"a node's material slot holds a map", groundNode, 1, bitmap, "the class takes a material there"},
      {"a node's child slot holds an object", rootNode, 2, plane, "reference 2 holds record " + std::to_string(plane) +
                                                                   " (Plane); the class takes a node there"},
      {"a sub-material slot holds a map", multi, 0, bitmap, "the class takes a material there"},
      {"the standard material's block slot is empty", std, 0, none, "the class takes a parameter block there"},
      {"a standard material's map slot holds a block", std, 1 + ID_AM, cameraBlock,
       "reference 1 holds record " + std::to_string(cameraBlock) + " (Parameters); the class takes a map there"},
      {"the mix map's block slot is empty", mix, 0, none, "reference 0 holds nothing; the class takes a parameter block"},
      {"a mix map's sub-map slot holds a node", mix, 2, sunNode, "the class takes a map there"},
      {"the camera's block slot holds a material", camera, 0, multi, "the class takes a parameter block there"},
      {"the light's block slot is empty", light, 0, none, "the class takes a parameter block there"},
      {"the plane's block slot is empty", plane, 0, none, "the class takes a parameter block there"},
      {"the plane's block slot holds a map", plane, 0, bitmap, "the class takes a parameter block there"},
  };
  std::string error;
  // The unchanged scene is loaded first, so that a refusal below can only come from the one
  // reference that was altered.
  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << "the untouched scene, with its empty slots that may be empty: " << error;
  loaded->DeleteThis();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json d = doc;
    d["records"][c.record]["refs"][c.slot] = c.target;
    WriteText(path_, d.dump());
    // The unchanged scene has already run Load on the figure, so the counter is set back before
    // each case. It must still be 0 afterwards, even where the altered record belongs to another
    // class.
    NeedsBlock::Loads() = 0;
    EXPECT_EQ(Load(error), nullptr);
    EXPECT_NE(error.find(path_ + ": record " + std::to_string(c.record) + " ("), std::string::npos) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    EXPECT_EQ(NeedsBlock::Loads(), 0) << "an object ran before the file was refused";
    EXPECT_EQ(Live(), 0);
  }
  UnregisterSceneClass(&needsBlock);
}

// The parameter block's class is registered by the host itself, at start-up,
// and stays known: a scene holding blocks loads even after something tried
// to unregister it.
TEST_F(SceneIoTest, TheParameterBlockClassIsAlwaysKnown) {
  ClassDesc* block = FindSceneClass(PARAMETER_BLOCK_CLASS_ID, PARAMETER_BLOCK_CLASS);
  ASSERT_NE(block, nullptr);
  UnregisterSceneClass(block);
  // The same descriptor has to come back, so the request to unregister it had no effect. The save
  // and load that follow show that the block can also still be created from a file.
  EXPECT_EQ(FindSceneClass(PARAMETER_BLOCK_CLASS_ID, PARAMETER_BLOCK_CLASS), block);

  auto* root = new TestGroup(1);
  auto* box = new TestBox();
  box->pblock->SetValue(1, 0, 9);
  root->ReplaceReference(0, box);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  ReferenceTarget* loaded = Load(error);
  ASSERT_NE(loaded, nullptr) << error;
  // The value starts at 0 and 9 was set before saving, so the check passes only if the block was
  // really read from the file.
  int segments = 0;
  Interval iv = FOREVER;
  static_cast<TestBox*>(loaded->GetReference(0))->pblock->GetValue(1, 0, segments, iv);
  EXPECT_EQ(segments, 9);
  loaded->DeleteThis();
}

// A group whose Load throws, as a class running out of memory would.
constexpr Class_ID kThrowingClass(0x7E570006, 6);
class ThrowingLoad : public TestGroup {
 public:
  // One slot, so that the object can hold something of its own at the moment its Load throws.
  ThrowingLoad() : TestGroup(1) {}
  Class_ID ClassIdentity() override { return kThrowingClass; }
  IOResult Load(ILoad*) override { throw std::runtime_error("out of luck"); }
};
using ThrowingDesc = TestClassDesc<ThrowingLoad, MATERIAL_CLASS_ID, 0x7E570006, 6>;

TEST_F(SceneIoTest, AnExceptionFromAClassFailsTheLoadCleanly) {
  ThrowingDesc desc;
  RegisterSceneClass(&desc);
  auto* root = new TestGroup(1);
  auto* t = new ThrowingLoad();
  // The box gives the throwing object a target, so the load has to free a whole chain of group,
  // thrower and box when the exception arrives.
  t->ReplaceReference(0, new TestBox());
  root->ReplaceReference(0, t);
  std::string error;
  ASSERT_TRUE(SaveScene(path_, root, error)) << error;
  root->DeleteThis();
  // The exception must not leave LoadScene. The caller sees the usual null result, and the
  // exception's text becomes part of the error.
  EXPECT_EQ(Load(error), nullptr);
  EXPECT_NE(error.find("out of luck"), std::string::npos) << error;
  EXPECT_EQ(Live(), 0);
  UnregisterSceneClass(&desc);
}

// A group whose save fails, to check that the old file stays.
class FailingSave : public TestGroup {
 public:
  // The class id is inherited from the group, so the failure comes from the answer of Save and not
  // from an unknown class.
  IOResult Save(ISave*) override { return IO_ERROR; }
};

TEST_F(SceneIoTest, FailedSaveLeavesTheOldFileAndNoTemporary) {
  auto* first = new TestGroup(0);
  first->value = 1;
  std::string error;
  ASSERT_TRUE(SaveScene(path_, first, error)) << error;
  first->DeleteThis();
  // The saved text is kept for comparison, so a later save that overwrote or shortened the file
  // before failing would be noticed.
  const std::string before = ReadText(path_);

  auto* root = new TestGroup(1);
  // The root itself saves well and the failure comes at record 1, when part of the scene has
  // already been handled.
  root->ReplaceReference(0, new FailingSave());
  EXPECT_FALSE(SaveScene(path_, root, error));
  EXPECT_NE(error.find("record 1"), std::string::npos) << error;
  EXPECT_EQ(ReadText(path_), before);
  root->DeleteThis();

  auto* again = new TestGroup(0);
  // A folder that does not exist must give an error with the path in it. It must not be created
  // either, as it would appear as a second entry in the count below.
  EXPECT_FALSE(SaveScene(dir_ + "/no/such/dir/scene.json", again, error));
  EXPECT_NE(error.find("no/such/dir/scene.json"), std::string::npos) << error;
  again->DeleteThis();
  // The distance between the iterators is the number of entries directly in the folder, so a
  // temporary file left under any name would raise it above 1.
  const auto entries = std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1) << "only scene.json is left in the folder";
}

}  // namespace
