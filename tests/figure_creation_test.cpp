// Creating figure objects with ambrel.dlo loaded by the host: the rollups of
// the creation and modification panels, the "Content Type" rollup and its
// preview, and placements through the host's creation mode, as a user works
// them. Content is written at test time into a map directory that the host's
// ini names; the module is loaded afresh for every test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "camera.h"
#include "classdesc.h"
#include "command_panel.h"
#include "creation_mode.h"
#include "figure_content.h"
#include "hold.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "object.h"
#include "ovltest/files.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "platform/responder.h"
#include "render_loop.h"
#include "stdmat.h"
#include "viewport.h"

namespace {

namespace fs = std::filesystem;
using figuretest::FigureSpec;
using ovltest::Bytes;
using ovltest::ReadBytes;

// Start() compares this string with the path in the loader's module list, so the same spelling has
// to be used for loading and for finding.
const std::string kModulePath = std::string(OVL_MODULE_DIR) + "/ambrel.dlo";
const Class_ID kFigureClass(0x579B5C23, 0x36944617);

// Control and template ids of the rollups.
constexpr int kCategoryList = 1015, kEntryList = 1016, kUpdateContent = 1027, kPreview = 1018, kAbout = 1023;
constexpr int kRandomHeight = 1011, kBetweenSpin = 1014, kAndSpin = 1016;
constexpr int kHeightSpin = 1007;
// The longest full path the catalogue lists.
constexpr std::size_t kEntryLimit = 265;

// Reads parameter 0 of the object's block at time t. The answer is -1 for null or for an object
// that is not a SimpleObject, a value that no test content uses as a height.
float Height(Object* o, TimeValue t = 0) {
  auto* s = dynamic_cast<SimpleObject*>(o);
  float v = -1.0f;
  if (s != nullptr) s->pblock->GetValue(0, t, v, FOREVER);
  return v;
}
// Parameter 2 of the same block, a whole number, with the same -1 for an object that cannot be
// read.
int Brightness(Object* o) {
  auto* s = dynamic_cast<SimpleObject*>(o);
  int v = -1;
  if (s != nullptr) s->pblock->GetValue(2, 0, v, FOREVER);
  return v;
}

// The spinner interface is borrowed and has to be released, so the value is copied out first. A
// control that is not a spinner gives -1.
float SpinnerValue(HWND dialog, int id) {
  ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, id));
  if (spin == nullptr) return -1.0f;
  const float v = spin->GetFVal();
  ReleaseISpinner(spin);
  return v;
}

// Reads the texts in display order. Combo boxes and list boxes answer different messages, so the
// caller says which kind the id is. An error count of -1 gives an empty result, as the loop does
// not run. The get-text messages take no buffer size, so an entry must fit in 128 bytes with its
// terminator.
std::vector<std::string> ListItems(HWND dialog, int id, bool combo) {
  std::vector<std::string> out;
  const int n = static_cast<int>(SendDlgItemMessage(dialog, id, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[128] = {};
    SendDlgItemMessage(dialog, id, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

// Walks the whole chunk list instead of asking for one chunk, because a lookup would hide a
// duplicate. Class, superclass and sub-id must all match.
int CountChunks(Animatable* a, DWORD subId) {
  int n = 0;
  for (const AppDataChunk& c : a->AppDataChunks()) {
    n += c.classID == kFigureClass && c.superClassID == 0x10 && c.subID == subId ? 1 : 0;
  }
  return n;
}
// Puts the four bytes together with the lowest first: 44 33 22 11 gives 0x11223344. A missing
// chunk or one of another length gives 0xDEADBEEF, which no test uses as an id. The top byte is
// cast before the shift so that it does not move into the sign bit of an int.
std::uint32_t ChunkWord(Animatable* a, DWORD subId) {
  AppDataChunk* c = a->GetAppDataChunk(kFigureClass, 0x10, subId);
  if (c == nullptr || c->length != 4) return 0xDEADBEEF;
  const auto* b = static_cast<const unsigned char*>(c->data);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The message boxes shown so far with |caption|.
std::vector<ResponderRecord> Boxes(const std::string& caption) {
  std::vector<ResponderRecord> out;
  // Matching records are copied, so a result can be kept while later boxes are logged or the log
  // is cleared.
  for (const ResponderRecord& r : GetResponderLog()) {
    if (r.kind == ResponderRecord::Kind::MessageBox && r.caption == caption) out.push_back(r);
  }
  return out;
}

ResponderAnswer Answer(int button, const std::string& caption) {
  ResponderAnswer a;
  a.button = button;
  a.caption = caption;
  return a;
}

class FigureCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Interface* ip = GetCOREInterface();
    // The core interface outlives the test, so its directories are kept here and put back in
    // TearDown.
    oldConfig_ = ip->GetDir(APP_PLUGCFG_DIR);
    oldHost_ = ip->GetDir(APP_HOSTROOT_DIR);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "host");
    fs::create_directories(Maps());
    ip->SetDir(APP_PLUGCFG_DIR, dir_ / "config");
    ip->SetDir(APP_HOSTROOT_DIR, dir_ / "host/");
    // Queued answers and logged boxes are shared by the whole process; leftovers would answer or
    // be counted in this test.
    ClearResponderAnswers();
    ClearResponderLog();
    // At 32 bits the preview asks no question about the video mode; tests that want another depth
    // set it before Start().
    SetScreenBitsPerPixel(32);
  }
  void TearDown() override {
    // The order counts. Creation mode and the modification panel let go of their objects, then the
    // scene drops its nodes, and the module goes last because the code of those objects lives in
    // it.
    creation_.Leave();
    SelectForModify(nullptr);
    GetCOREInterface()->ResetScene();
    TheModuleLoader().UnloadAll();
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, oldConfig_);
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, oldHost_);
    ClearResponderAnswers();
    SetScreenBitsPerPixel(32);
  }

  std::string Maps() const { return dir_ / "maps"; }
  // The file is named after the entry alone, so two specs with one name in different categories
  // would overwrite each other. It also means that a spec with just type and name is enough to ask
  // for a path.
  std::string ContentPath(const FigureSpec& s) const { return Maps() + "/" + s.name + ".ovl"; }

  void Add(const FigureSpec& s) {
    std::string error;
    ASSERT_TRUE(figuretest::WriteFigureContent(ContentPath(s), s, &error)) << error;
  }
  // Writes |s| in the map directory under a file name that makes its full
  // path |length| characters long, and answers that path.
  std::string AddWithPathLength(const FigureSpec& s, std::size_t length) {
    const std::size_t nameLength = length - Maps().size() - 1;
    EXPECT_TRUE(nameLength > 4 && nameLength <= 255) << "no such file name for " << length;
    const std::string path = Maps() + "/" + std::string(nameLength - 4, s.name[0]) + ".ovl";
    std::string error;
    EXPECT_TRUE(figuretest::WriteFigureContent(path, s, &error)) << error;
    return path;
  }

  // Names the map directory in the host's ini (and |ambrelIni| as the
  // plug-in's settings) and loads the module, whose start-up scans it.
  void Start(const std::string& ambrelIni = "[Defaults]\nDefCastReflections=0\nDefJitterFix=1\n") {
    const std::string hostIni = "[BitmapDirs]\ndir1=" + Maps() + "\n";
    ovltest::WriteBytes(dir_ / "host/3dsmax.ini", Bytes(hostIni.begin(), hostIni.end()));
    const std::string ini = ambrelIni;
    ovltest::WriteBytes(dir_ / "config/ambrel.ini", Bytes(ini.begin(), ini.end()));
    std::string error;
    ASSERT_TRUE(TheModuleLoader().LoadModule(kModulePath, &error)) << error;
    for (const LoadedModule& m : TheModuleLoader().Modules()) {
      if (m.path == kModulePath && m.classes.size() == 1) {
        desc_ = m.classes[0];
        instance_ = m.instance;
      }
    }
    ASSERT_NE(desc_, nullptr);
  }

  void Create() {
    std::string error;
    ASSERT_TRUE(creation_.Enter(desc_, &error)) << error;
  }

  // A placement from |press| towards |release| through one drag point.
  INode* Place(const Point3& press, const Point3& release) {
    // Starts as abandoned, so a call that fails without setting a result gives a null node.
    PlacementResult result = PlacementResult::kAbandoned;
    INode* node = nullptr;
    std::string error;
    // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(creation_.Place(press, {release}, release, &result, &node, &error)) << error;
    // Null stands for a placement that was abandoned; callers use it to check that nothing was
    // placed.
    return result == PlacementResult::kPlaced ? node : nullptr;
  }

  // Looks the dialog up by title at the time of the call, since rollups may be closed and opened
  // again between two steps. Gives null if the panel has no such rollup. Without a second argument
  // it searches the creation panel.
  HWND Rollup(const char* title, RollupPanel& panel = GetCommandPanel().CreatePanel()) {
    const int i = panel.FindRollup(title);
    return i >= 0 ? panel.Rollup(i).dialog : nullptr;
  }

  // Chooses a list entry by its text in the "Content Type" rollup, as a user would. A refused
  // change is recorded with its reason, and the result lets a caller stop the test with
  // ASSERT_TRUE.
  bool Pick(int id, const std::string& text) {
    ControlChange change;
    change.id = id;
    change.text = text;
    std::string why;
    const bool ok = ApplyUserChange(Rollup("Content Type"), change, &why);
    EXPECT_TRUE(ok) << why;
    return ok;
  }
  // The numeric counterpart of Pick(), for any rollup of the creation panel. Spinners take their
  // value, and the random height switch takes 1.
  bool SetControl(const char* rollup, int id, double value) {
    ControlChange change;
    change.id = id;
    change.value = value;
    std::string why;
    const bool ok = ApplyUserChange(Rollup(rollup), change, &why);
    EXPECT_TRUE(ok) << why;
    return ok;
  }

  // The pixel bytes of the image the preview control shows.
  Bytes PreviewBytes() {
    // The list and index are read before the control interface is released. The bitmap obtained
    // from the list is the caller's to delete, so its bytes are copied first. Without the control
    // the result is empty, which callers must tell apart from a real picture.
    ICustImage* image = GetICustImage(GetDlgItem(Rollup("Content Type"), kPreview));
    if (image == nullptr) return {};
    HBITMAP bitmap = ImageList_GetImageBitmap(image->GetImageList(), image->GetImageIndex());
    ReleaseICustImage(image);
    Bytes bytes = GetBitmapBytes(bitmap);
    DeleteObject(bitmap);
    return bytes;
  }

  ovltest::TempDir dir_{"ovl_figure_creation_"};
  CreationMode creation_;
  ClassDesc* desc_ = nullptr;
  HINSTANCE instance_ = nullptr;

 private:
  std::string oldConfig_, oldHost_;
};

// The node's material is the content material: one standard sub-material
// named after the node whose maps in slots 1 and 6 name |path|.
void ExpectContentMaterial(INode* node, const std::string& path, float selfIllum) {
  // Each cast is asserted before its result is used, so a node without a material ends the check
  // instead of crashing.
  auto* multi = dynamic_cast<MultiMtl*>(node->GetMtl());
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->NumSubMtls(), 1);
  auto* sub = dynamic_cast<StdMat*>(multi->GetSubMtl(0));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(std::string(sub->GetName()), node->GetName());
  // The brightness of the content is a percentage: 40 in the file is expected as 0.40 here.
  EXPECT_NEAR(sub->GetSelfIllum(0), selfIllum, 1e-6f);
  for (int slot : {1, 6}) {
    SCOPED_TRACE(slot);
    auto* map = dynamic_cast<BitmapTex*>(sub->GetSubTexmap(slot));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::string(map->GetMapName()), path);
  }
}

// ---- The rollups.

TEST_F(FigureCreationTest, CreatingShowsThreeRollupsAndTheFirstEntryModifyingShowsParametersAlone) {
  Add({"People", "Anna", 1, 2, 70, 40});
  Add({"People", "Ben", 3, 4, 75, 45});
  Add({"Trees", "Oak", 5, 6, 300, 50});
  Start();
  Create();
  RollupPanel& panel = GetCommandPanel().CreatePanel();
  EXPECT_EQ(panel.Titles(), (std::vector<std::string>{"Content Type", "Parameters", "Randomize"}));
  EXPECT_TRUE(panel.Rollup(0).open);
  EXPECT_TRUE(panel.Rollup(1).open);
  EXPECT_FALSE(panel.Rollup(2).open);

  HWND content = Rollup("Content Type");
  EXPECT_EQ(ListItems(content, kCategoryList, true), (std::vector<std::string>{"People", "Trees"}));
  EXPECT_EQ(ListItems(content, kEntryList, false), (std::vector<std::string>{"Anna", "Ben"}));
  EXPECT_EQ(SendDlgItemMessage(content, kEntryList, LB_GETCURSEL, 0, 0), 0);
  // The first object takes the first entry's height and brightness, and the
  // rollup shows them.
  EXPECT_EQ(Height(creation_.CurrentObject()), 70.0f);
  EXPECT_EQ(Brightness(creation_.CurrentObject()), 40);
  EXPECT_EQ(SpinnerValue(Rollup("Parameters"), kHeightSpin), 70.0f);

  INode* node = Place(Point3(0, 0, 0), Point3(0, 20, 0));
  ASSERT_NE(node, nullptr);
  // The entry's name followed by a two-digit number.
  EXPECT_EQ(std::string(node->GetName()), "Anna01");
  // The chosen entry's icon mesh, scaled by Height, and its material.
  auto* placed = dynamic_cast<SimpleObject*>(node->GetObjectRef());
  ASSERT_NE(placed, nullptr);
  // The icon's three points include (0, 0, 1), so a height of 70 moves that one to (0, 0, 70).
  ASSERT_EQ(placed->mesh.getNumVerts(), 3);
  EXPECT_EQ(placed->mesh.getVert(2), Point3(0, 0, 70));
  ExpectContentMaterial(node, ContentPath({"People", "Anna"}), 0.40f);
  // Given the creation mode, selecting for modification also ends it, which is why the creation
  // panel is expected to be empty next.
  SelectForModify(node, &creation_);
  EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
  EXPECT_EQ(GetCommandPanel().ModifyPanel().Titles(), (std::vector<std::string>{"Parameters"}));
  // The placed object's Height in the modification panel: a change there is
  // what the next new object starts from.
  EXPECT_EQ(SpinnerValue(Rollup("Parameters", GetCommandPanel().ModifyPanel()), kHeightSpin), 70.0f);
  ControlChange taller;
  taller.id = kHeightSpin;
  taller.value = 90;
  ASSERT_TRUE(ApplyUserChange(Rollup("Parameters", GetCommandPanel().ModifyPanel()), taller));
  EXPECT_EQ(Height(node->GetObjectRef()), 90.0f);
  SelectForModify(nullptr);
  EXPECT_EQ(GetCommandPanel().ModifyPanel().NumRollups(), 0);
  // CreateInstance returns a void pointer, so it is taken as Animatable first and dynamic_cast
  // finds the Object from there. FALSE asks for a new object, not one about to be filled from a
  // scene file.
  auto* fresh = static_cast<Animatable*>(desc_->CreateInstance(FALSE));
  EXPECT_EQ(Height(dynamic_cast<Object*>(fresh)), 90.0f);
  // No node refers to this object, so the test has to delete it, and must do so while the module
  // is loaded.
  fresh->DeleteThis();
}

TEST_F(FigureCreationTest, ChoosingAnotherCategorySelectsItsFirstEntryAndAppliesIt) {
  Add({"People", "Anna", 1, 2, 70, 40});
  Add({"Trees", "Oak", 5, 6, 300, 50, 250, 350});
  Add({"Trees", "Fir", 7, 8, 400, 52});
  Start();
  Create();
  ASSERT_TRUE(Pick(kCategoryList, "Trees"));
  HWND content = Rollup("Content Type");
  // Written as Oak, then Fir, but listed by name. Fir is therefore the first entry, and its 400
  // and 52 are the values expected below.
  EXPECT_EQ(ListItems(content, kEntryList, false), (std::vector<std::string>{"Fir", "Oak"}));
  EXPECT_EQ(SendDlgItemMessage(content, kEntryList, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Height(creation_.CurrentObject()), 400.0f);
  EXPECT_EQ(Brightness(creation_.CurrentObject()), 52);
  ASSERT_TRUE(Pick(kEntryList, "Oak"));
  EXPECT_EQ(Height(creation_.CurrentObject()), 300.0f);
  // The range shows in the (closed) "Randomize" rollup.
  EXPECT_EQ(SpinnerValue(Rollup("Randomize"), kBetweenSpin), 250.0f);
  EXPECT_EQ(SpinnerValue(Rollup("Randomize"), kAndSpin), 350.0f);

  // Placed, the node is named after the chosen content and carries its identity.
  INode* node = Place(Point3(0, 0, 0), Point3(10, 0, 0));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::string(node->GetName()), "Oak01");
  // The two content ids of the file header are kept in the chunks with sub-ids 0 and 1.
  EXPECT_EQ(ChunkWord(node->GetObjectRef(), 0), 5u);
  EXPECT_EQ(ChunkWord(node->GetObjectRef(), 1), 6u);
  // The next object keeps the choice without applying it again: it starts
  // from the placed object's values.
  EXPECT_EQ(SendDlgItemMessage(Rollup("Content Type"), kEntryList, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Height(creation_.CurrentObject()), 300.0f);

  // Leaving and entering again: the category chosen last, its first entry,
  // applied to the new object.
  creation_.Leave();
  EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
  Create();
  content = Rollup("Content Type");
  EXPECT_EQ(SendDlgItemMessage(content, kCategoryList, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendDlgItemMessage(content, kEntryList, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Height(creation_.CurrentObject()), 400.0f);
}

TEST_F(FigureCreationTest, UpdateContentListsANewFileAndLeavesTheHeight) {
  Add({"People", "Ben", 1, 2, 70, 40});
  Start();
  Create();
  // 66 is neither Ben's 70 nor Anna's 99, so finding it later proves that no entry was applied on
  // the way.
  SetControl("Parameters", kHeightSpin, 66);
  // Anna sorts before Ben, so position 0 changes its meaning from Ben to Anna when the lists are
  // filled again.
  Add({"People", "Anna", 3, 4, 99, 41});
  PressDialogButton(Rollup("Content Type"), kUpdateContent);
  HWND content = Rollup("Content Type");
  EXPECT_EQ(ListItems(content, kEntryList, false), (std::vector<std::string>{"Anna", "Ben"}));
  // The same position, now another entry: taken over, not applied.
  EXPECT_EQ(SendDlgItemMessage(content, kEntryList, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Height(creation_.CurrentObject()), 66.0f);
  INode* node = Place(Point3(0, 0, 0), Point3(10, 0, 0));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(ChunkWord(node->GetObjectRef(), 0), 3u) << "the selection is the new entry";

  // About: one message box owned by the host's main window.
  PressDialogButton(Rollup("Content Type"), kAbout);
  const std::vector<ResponderRecord> about = Boxes("ambrel");
  ASSERT_EQ(about.size(), 1u);
  EXPECT_NE(about[0].text.find("content"), std::string::npos) << about[0].text;
  EXPECT_EQ(about[0].owner, GetCOREInterface()->GetMainHWnd());
}

TEST_F(FigureCreationTest, UpdateContentWithNothingLeftEmptiesTheListsAndKeepsThePicture) {
  Add({"People", "Anna", 1, 2, 70, 40});
  Start();
  Create();
  HWND content = Rollup("Content Type");
  const Bytes before = PreviewBytes();
  // Without this the later comparison could pass with two empty results.
  ASSERT_FALSE(before.empty());
  fs::remove(Maps() + "/Anna.ovl");
  ASSERT_TRUE(PressDialogButton(content, kUpdateContent));
  EXPECT_TRUE(ListItems(content, kCategoryList, true).empty());
  EXPECT_TRUE(ListItems(content, kEntryList, false).empty());
  EXPECT_EQ(SendDlgItemMessage(content, kCategoryList, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessage(content, kEntryList, LB_GETCURSEL, 0, 0), LB_ERR);
  // The last picture stays, its list still alive.
  EXPECT_EQ(PreviewBytes(), before);
  EXPECT_TRUE(Boxes("ambrel").empty());
  // Counted while the rollup is still open, so that the drop by one can be put down to its
  // closing.
  const int lists = LiveImageListCount();
  // With nothing in the catalogue the press is refused; the next object's
  // edit finds no content, says so and closes the rollups, which would
  // otherwise go on editing the dropped object.
  EXPECT_EQ(Place(Point3(0, 0, 0), Point3(10, 0, 0)), nullptr);
  EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), 0);
  const std::vector<ResponderRecord> boxes = Boxes("ambrel");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No content available to load!");
  EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
  EXPECT_EQ(LiveImageListCount(), lists - 1) << "freed with the rollup";
  // The rollups have already closed themselves, so this covers leaving when there is nothing left
  // to close.
  creation_.Leave();
  EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
}

TEST_F(FigureCreationTest, RandomHeightLiesInTheRangeWhicheverBoundIsLarger) {
  Add({"People", "Anna", 1, 2, 70, 40, 60, 80});
  Start();
  Create();
  HWND randomize = Rollup("Randomize");
  EXPECT_EQ(SpinnerValue(randomize, kBetweenSpin), 60.0f);
  EXPECT_EQ(SpinnerValue(randomize, kAndSpin), 80.0f);
  // Random height off: the content's height.
  INode* plain = Place(Point3(0, 0, 0), Point3(10, 0, 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Height(plain->GetObjectRef()), 70.0f);

  struct Case {
    const char* label;
    float between, und;
  } cases[] = {{"60 and 80", 60, 80}, {"80 and 60", 80, 60}};
  // The rollup starts closed; it is opened first, as a user has to do to reach its controls.
  GetCommandPanel().CreatePanel().SetRollupOpen(randomize, true);
  // Set once for all the placements below: the switch and the two bounds carry over from one
  // object to the next.
  SetControl("Randomize", kRandomHeight, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetControl("Randomize", kBetweenSpin, c.between);
    SetControl("Randomize", kAndSpin, c.und);
    std::vector<float> heights;
    for (int i = 0; i < 20; ++i) {
      // The rows are 10 units apart to keep the nodes separate, and the drag runs 10 units along X
      // because a press without a drag places nothing.
      INode* node = Place(Point3(0, 10.0f * i, 0), Point3(10, 10.0f * i, 0));
      ASSERT_NE(node, nullptr);
      heights.push_back(Height(node->GetObjectRef()));
    }
    for (float h : heights) {
      EXPECT_GE(h, 60.0f);
      EXPECT_LE(h, 80.0f);
    }
    EXPECT_NE(heights.front(), heights.back()) << "the heights vary";
  }
}

TEST_F(FigureCreationTest, AnEmptyCatalogueShowsTheMessageAndNoRollups) {
  // No content is added. The map directory exists but is empty, so the module loads normally and
  // the message comes from entering creation mode.
  Start();
  Create();
  EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
  const std::vector<ResponderRecord> boxes = Boxes("ambrel");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No content available to load!");
  EXPECT_EQ(boxes[0].owner, GetCOREInterface()->GetMainHWnd());
  // Nothing can be placed; leaving removes nothing and asks nothing more.
  EXPECT_EQ(Place(Point3(0, 0, 0), Point3(10, 0, 0)), nullptr);
  creation_.Leave();
  EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), 0);
}

// Names |dirs| as the host ini's map paths, dir1 onwards.
void WriteMapPaths(const fs::path& hostDir, const std::vector<std::string>& dirs) {
  std::string ini = "[BitmapDirs]\n";
  for (std::size_t i = 0; i < dirs.size(); ++i) ini += "dir" + std::to_string(i + 1) + "=" + dirs[i] + "\n";
  ovltest::WriteBytes(hostDir / "3dsmax.ini", Bytes(ini.begin(), ini.end()));
}

// With nothing found, the message names every map path that is not a folder,
// one line each below the first; a folder that is there but empty is not
// named. The edit starts again afresh: the same lines, once each.
TEST_F(FigureCreationTest, AnEmptyCatalogueNamesTheMapPathsThatAreNoFolders) {
  Start();
  const std::string missing = dir_ / "gone";
  const std::string file = dir_ / "host/plain.txt";
  ovltest::WriteBytes(file, Bytes{'x'});
  WriteMapPaths(dir_ / "host", {missing, Maps(), file});
  const std::string expected = "No content available to load!\nmap path '" + missing +
                               "' does not exist\nmap path '" + file + "' is not a folder";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ClearResponderLog();
    Create();
    EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
    const std::vector<ResponderRecord> boxes = Boxes("ambrel");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes[0].owner, GetCOREInterface()->GetMainHWnd());
    creation_.Leave();
  }
}

// ---- Long paths: a selection holds 263 characters, a render's proxies
// carry 259, the catalogue lists up to 265.

// A path of 259 characters, the longest a render carries, is placed with
// maps that name it whole, and a render points them at proxies that name it.
TEST_F(FigureCreationTest, AContentPathOf259CharactersIsPlacedAndRenderedThroughItsProxies) {
  const std::string path = AddWithPathLength({"People", "Anna", 1, 2, 70, 40}, 259);
  ASSERT_EQ(path.size(), 259u);
  // Without Fix Jitter, so every map stays a bitmap map through the render.
  Start("[Defaults]\nDefCastReflections=0\nDefJitterFix=0\n");
  Create();
  INode* node = Place(Point3(0, 0, 0), Point3(0, 20, 0));
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(Boxes("ambrel").empty());
  ExpectContentMaterial(node, path, 0.40f);
  auto* figure = dynamic_cast<SimpleObject*>(node->GetObjectRef());
  ASSERT_NE(figure, nullptr);
  INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
  cam->SetLocalPosition({0, -500, 35});
  View view;
  ViewFromCamera(cam, 0, 64, 64, view);
  EXPECT_EQ(figure->OnRenderBegin(0, 0), 0);
  for (int request = 0; request < 2; ++request) {
    SCOPED_TRACE(request);
    BOOL needDelete = FALSE;
    Mesh* billboard = figure->RenderMesh(0, node, view, needDelete);
    ASSERT_NE(billboard, nullptr);
    EXPECT_GT(billboard->getNumFaces(), 0);
    if (needDelete) delete billboard;
    auto* sub = dynamic_cast<StdMat*>(dynamic_cast<MultiMtl*>(node->GetMtl())->GetSubMtl(0));
    for (int slot : {1, 6}) {
      auto* map = dynamic_cast<BitmapTex*>(sub->GetSubTexmap(slot));
      ASSERT_NE(map, nullptr);
      const std::string proxy = map->GetMapName();
      EXPECT_NE(proxy, path);
      std::ifstream in(proxy, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), path) << slot;
    }
  }
  figure->OnRenderEnd(0);
  ExpectContentMaterial(node, path, 0.40f);
  EXPECT_TRUE(Boxes("ambrel").empty());

  // The content moves to a path a render cannot carry: the figure renders
  // as nothing and says so, once, where it once vanished without a word.
  fs::remove(path);
  AddWithPathLength({"People", "Bnna", 1, 2, 70, 40}, 262);
  ASSERT_TRUE(PressDialogButton(Rollup("Content Type"), kUpdateContent));
  EXPECT_EQ(figure->OnRenderBegin(0, 0), 0);
  for (int request = 0; request < 2; ++request) {
    BOOL needDelete = FALSE;
    Mesh* billboard = figure->RenderMesh(0, node, view, needDelete);
    ASSERT_NE(billboard, nullptr);
    EXPECT_EQ(billboard->getNumFaces(), 0);
    if (needDelete) delete billboard;
  }
  figure->OnRenderEnd(0);
  const std::vector<ResponderRecord> boxes = Boxes("ambrel: FILE MISSING!");
  EXPECT_EQ(boxes.size(), 1u);
}

// A path the catalogue lists but a render cannot carry is refused when it is
// chosen, with a message naming the file: a press then places nothing. Paths
// of 260 to 263 characters were once placed with maps that named no file, so
// the figure never showed. Choosing other content afterwards places again.
TEST_F(FigureCreationTest, ChoosingContentWhosePathIsTooLongSaysSoAndPlacesNothing) {
  Add({"People", "Anna", 1, 2, 70, 40});
  const std::vector<std::string> longPaths = {AddWithPathLength({"People", "Xia", 3, 4, 99, 45}, 260),
                                              AddWithPathLength({"People", "Yan", 5, 6, 99, 45}, 263),
                                              AddWithPathLength({"People", "Zed", 7, 8, 99, 45}, kEntryLimit)};
  Start();
  Create();
  HWND content = Rollup("Content Type");
  ASSERT_EQ(ListItems(content, kEntryList, false), (std::vector<std::string>{"Anna", "Xia", "Yan", "Zed"}));
  ASSERT_NE(Place(Point3(0, 0, 0), Point3(10, 0, 0)), nullptr);
  const int placed = GetCOREInterface()->GetRootNode()->NumberOfChildren();
  const char* names[] = {"Xia", "Yan", "Zed"};
  for (std::size_t k = 0; k < longPaths.size(); ++k) {
    SCOPED_TRACE(longPaths[k].size());
    ClearResponderLog();
    ASSERT_TRUE(Pick(kEntryList, names[k]));
    const std::vector<ResponderRecord> boxes = Boxes("ambrel");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This content cannot be placed: the full path of its OVL file is longer than 259 "
                             "characters.\nMove the file to a map path with a shorter name:\n" + longPaths[k]);
    EXPECT_EQ(boxes[0].owner, GetCOREInterface()->GetMainHWnd());
    // Nothing of the refused entry is applied to the object being created.
    EXPECT_EQ(Height(creation_.CurrentObject()), 70.0f);
    EXPECT_EQ(Place(Point3(0, 30, 0), Point3(10, 30, 0)), nullptr);
    EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), placed);
  }

  ASSERT_TRUE(Pick(kEntryList, "Anna"));
  INode* node = Place(Point3(0, 60, 0), Point3(10, 60, 0));
  ASSERT_NE(node, nullptr);
  ExpectContentMaterial(node, ContentPath({"People", "Anna"}), 0.40f);
}

// ---- Placement.

TEST_F(FigureCreationTest, ADragTurnsTheObjectAndAClickPlacesNothing) {
  // The eight bytes of the two ids all differ and the second id has its top bit set, so a wrong
  // byte order or a sign extension would show in the chunks.
  Add({"People", "Anna", 0x11223344, 0xA1B2C3D4, 70, 40});
  Start();
  Create();
  Interface* ip = GetCOREInterface();
  // Cleared after creation mode is entered, so that the count below belongs to this one placement.
  ip->ClearRedrawLog();
  INode* node = Place(Point3(0, 0, 0), Point3(0, 10, 0));
  ASSERT_NE(node, nullptr);
  // Rows 0 to 2 of the matrix are the object's axes in world space and row 3 is its position, so
  // row 1 is the local Y axis.
  const Matrix3 tm = node->GetNodeTM(0);
  // Turned by about 180 degrees: local -Y points along +Y.
  const Point3 minusY = tm.GetRow(1) * -1.0f;
  EXPECT_NEAR(minusY.x, 0.0f, 1e-5f);
  EXPECT_NEAR(minusY.y, 1.0f, 1e-5f);
  // A half turn about Z also reverses X, which tells it apart from a mirrored Y axis.
  EXPECT_NEAR(tm.GetRow(0).x, -1.0f, 1e-5f);
  EXPECT_EQ(tm.GetTrans(), Point3(0, 0, 0));
  // Exactly one redraw, made inside the undo hold.
  ASSERT_EQ(ip->RedrawLog().size(), 1u);
  EXPECT_EQ(ip->RedrawLog()[0].time, 0);
  EXPECT_EQ(ip->RedrawLog()[0].flags, REDRAW_NORMAL);
  EXPECT_TRUE(ip->RedrawLog()[0].holdOpen);
  EXPECT_EQ(ChunkWord(node->GetObjectRef(), 0), 0x11223344u);
  EXPECT_EQ(ChunkWord(node->GetObjectRef(), 1), 0xA1B2C3D4u);

  // Angle snap on (90 degrees): a drag at 30 degrees off +Y turns by 180 too.
  ip->SetAngleSnapState(TRUE);
  ip->SetSnapAngle(90);
  // The drag vector is (-10, 20), about 27 degrees from +Y. The nearest step of 90 degrees is +Y
  // itself, hence the same half turn as before.
  INode* snapped = Place(Point3(100, 0, 0), Point3(90, 20, 0));
  // The snap settings belong to the shared interface, so they are put back before the ASSERT that
  // could end the test.
  ip->SetAngleSnapState(FALSE);
  ip->SetSnapAngle(5);
  ASSERT_NE(snapped, nullptr);
  EXPECT_NEAR(snapped->GetNodeTM(0).GetRow(1).y, -1.0f, 1e-5f);
  EXPECT_EQ(snapped->GetNodeTM(0).GetTrans(), Point3(100, 0, 0));
  EXPECT_EQ(ip->RedrawLog().size(), 2u);

  // A click without a drag: nothing placed, no redraw.
  const int nodes = ip->GetRootNode()->NumberOfChildren();
  // Starts as the opposite of the expected answer, so kAbandoned can only have come from the call.
  PlacementResult result = PlacementResult::kPlaced;
  std::string error;
  // Called directly because the fixture's Place() always adds a drag point. Here the drag list is
  // empty and the release is at the press point.
  ASSERT_TRUE(creation_.Place(Point3(50, 50, 0), {}, Point3(50, 50, 0), &result, nullptr, &error)) << error;
  EXPECT_EQ(result, PlacementResult::kAbandoned);
  EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), nodes);
  EXPECT_EQ(ip->RedrawLog().size(), 2u);
}

TEST_F(FigureCreationTest, PlacingAgainReplacesTheIdentityChunks) {
  Add({"People", "Anna", 7, 8, 70, 40});
  Start();
  Create();
  // The handler driven twice on one object shown by a selected node.
  Object* obj = creation_.CurrentObject();
  Interface* ip = GetCOREInterface();
  INode* node = ip->CreateObjectNode(obj, "Twice");
  ip->SelectNode(node, 1);
  ViewExp* vpt = ip->GetActiveViewport();
  // Both rounds use one object. If the second round added chunks instead of replacing them, the
  // counts would be 2 and the total 4.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CreateMouseCallBack* handler = obj->CreationMouseHandler();
    ASSERT_NE(handler, nullptr);
    Matrix3 mat;
    // The handler takes screen pixels, so the world points are mapped through the viewport and
    // rounded; a plain cast would cut the fraction off.
    const Point2 a = vpt->MapWorldToScreen(Point3(0, 0, 0));
    const Point2 b = vpt->MapWorldToScreen(Point3(20, 0, 0));
    const IPoint2 pa{static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y))};
    const IPoint2 pb{static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y))};
    // One full drag: the press is point 0, the move and the release are point 1. Creation goes on
    // until the release, which answers CREATE_STOP.
    EXPECT_EQ(handler->HandleMouse(vpt, MOUSE_POINT, 0, 0, pa, mat), CREATE_CONTINUE);
    EXPECT_EQ(handler->HandleMouse(vpt, MOUSE_MOVE, 1, 0, pb, mat), CREATE_CONTINUE);
    EXPECT_EQ(handler->HandleMouse(vpt, MOUSE_POINT, 1, 0, pb, mat), CREATE_STOP);
    EXPECT_EQ(CountChunks(obj, 0), 1);
    EXPECT_EQ(CountChunks(obj, 1), 1);
    // The total also catches chunks stored under another class or sub-id, which CountChunks passes
    // over.
    EXPECT_EQ(obj->AppDataChunks().size(), 2u);
    EXPECT_EQ(ChunkWord(obj, 0), 7u);
    EXPECT_EQ(ChunkWord(obj, 1), 8u);
  }
  // Abandoning answers -1.
  Matrix3 mat;
  EXPECT_EQ(obj->CreationMouseHandler()->HandleMouse(vpt, MOUSE_ABORT, 1, 0, IPoint2{0, 0}, mat), CREATE_ABORT);
  // A viewport obtained from the interface has to be handed back.
  ip->ReleaseViewport(vpt);
}

TEST_F(FigureCreationTest, ASavedSceneLoadsBackWithItsObjectsAndChunks) {
  Add({"People", "Anna", 21, 22, 70, 40});
  Add({"Trees", "Oak", 23, 24, 300, 50});
  Start();
  Create();
  ASSERT_NE(Place(Point3(0, 0, 0), Point3(0, 10, 0)), nullptr);
  ASSERT_TRUE(Pick(kCategoryList, "Trees"));
  ASSERT_NE(Place(Point3(50, 0, 0), Point3(60, 0, 0)), nullptr);
  // Creation mode is left first, so that just the two placed objects are there to be saved.
  creation_.Leave();
  Interface* ip = GetCOREInterface();
  std::string error;
  const std::string scene = dir_ / "scene.json";
  ASSERT_TRUE(ip->SaveSceneFile(scene, error)) << error;
  // Emptying the scene makes sure that what is checked below came from the file. The module stays
  // loaded, since its class is needed to create the objects again.
  ip->ResetScene();
  ASSERT_TRUE(ip->LoadSceneFile(scene, error)) << error;
  INode* root = ip->GetRootNode();
  ASSERT_EQ(root->NumberOfChildren(), 2);
  // Listed in the order of placement, which the loaded scene is expected to keep.
  struct Expect {
    const char* name;
    std::uint32_t id1, id2;
    float height;
  } expected[] = {{"Anna01", 21, 22, 70}, {"Oak01", 23, 24, 300}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    INode* n = root->GetChildNode(i);
    EXPECT_EQ(std::string(n->GetName()), expected[i].name);
    Object* o = n->GetObjectRef();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ClassIdentity(), kFigureClass);
    EXPECT_EQ(CountChunks(o, 0), 1);
    EXPECT_EQ(ChunkWord(o, 0), expected[i].id1);
    EXPECT_EQ(ChunkWord(o, 1), expected[i].id2);
    EXPECT_EQ(Height(o), expected[i].height);
    // The material has to survive the round trip too: brightness 40 and 50 come back as 0.40 and
    // 0.50, with the paths of the two content files.
    ExpectContentMaterial(n, ContentPath({i == 0 ? "People" : "Trees", i == 0 ? "Anna" : "Oak"}),
                          i == 0 ? 0.40f : 0.50f);
  }
}

TEST_F(FigureCreationTest, ObjectsCreatedInARowShareTheRollupsAndOneImageList) {
  Add({"People", "Anna", 1, 2, 70, 40});
  Add({"People", "Ben", 3, 4, 75, 45});
  Start();
  Create();
  HWND content = Rollup("Content Type");
  HWND parameters = Rollup("Parameters");
  ASSERT_NE(Place(Point3(0, 0, 0), Point3(10, 0, 0)), nullptr);
  // The same rollups, now showing the next object.
  EXPECT_EQ(Rollup("Content Type"), content);
  EXPECT_EQ(Rollup("Parameters"), parameters);
  SetControl("Parameters", kHeightSpin, 55);
  EXPECT_EQ(Height(creation_.CurrentObject()), 55.0f);
  // The baseline is taken with the rollup open and one object placed. The 99 placements that
  // follow make 100 and must not add a list.
  const int listsAfterOne = LiveImageListCount();
  for (int i = 0; i < 99; ++i) {
    ASSERT_NE(Place(Point3(0, 10.0f * i, 0), Point3(10, 10.0f * i, 0)), nullptr);
    // Picks ten times, at 0, 10, 20 and so on, with Ben and Anna in turn. Anna is selected at the
    // start, so each pick is a real change of the preview.
    if (i % 10 == 0) {
      ASSERT_TRUE(Pick(kEntryList, i % 20 == 0 ? "Ben" : "Anna"));
    }
  }
  EXPECT_EQ(LiveImageListCount(), listsAfterOne);
  EXPECT_EQ(creation_.PlacedCount(), 100);
  creation_.Leave();
  EXPECT_EQ(LiveImageListCount(), listsAfterOne - 1);
}

// ---- The preview.

TEST_F(FigureCreationTest, ASixteenBitScreenAsksOnceAndNoStoresTheFiveFiveFivePacking) {
  Add({"People", "Anna", 1, 2, 70, 40});
  Add({"People", "Ben", 3, 4, 75, 45});
  SetScreenBitsPerPixel(16);
  // The question comes up while creation mode is being entered, so the answer has to be queued
  // beforehand.
  QueueResponderAnswer(Answer(IDNO, "ambrel Video Configuration"));
  Start();
  Create();
  std::vector<ResponderRecord> asked = Boxes("ambrel Video Configuration");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Did the image in the preview window to the right display correctly?");
  // The mask removes the icon and default-button bits and leaves the set of buttons.
  EXPECT_EQ(asked[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  const Bytes iniBytes = ReadBytes(dir_ / "config/ambrel.ini");
  const std::string ini(iniBytes.begin(), iniBytes.end());
  EXPECT_NE(ini.find("[Video]\n16BitFix=1"), std::string::npos) << ini;
  // White shown as 5-5-5 words, the entry applied once more with it.
  const Bytes shown = PreviewBytes();
  // 124 by 98 pixels of two bytes are 24304 bytes. White is 0x7FFF in 5-5-5 but 0xFFFF in 5-6-5,
  // so the first word shows which packing was used.
  ASSERT_EQ(shown.size(), 124u * 98u * 2u);
  EXPECT_EQ(shown[0] | shown[1] << 8, 0x7FFF);
  EXPECT_EQ(Height(creation_.CurrentObject()), 70.0f);
  // Going to Ben and back draws two more previews, and the count of one shows that the stored
  // answer is used for them.
  Pick(kEntryList, "Ben");
  Pick(kEntryList, "Anna");
  EXPECT_EQ(Boxes("ambrel Video Configuration").size(), 1u);
}

TEST_F(FigureCreationTest, TheScreenDepthChoosesThePicture) {
  // The last three values are blue, green and red, in that order. They differ so that swapped
  // channels would be noticed.
  Add({"People", "Anna", 1, 2, 70, 40, 60, 80, 0x10, 0x80, 0x84});
  // A row with 0 bytes per pixel expects the logo instead of the preview; a null stored text means
  // that the settings file must not mention the setting.
  struct Case {
    const char* label;
    int depth;
    const char* ini;
    std::size_t bytesPerPixel;
    const char* stored;  // what the settings file holds afterwards, if anything
  } cases[] = {
      {"16 bits, Yes keeps 5-6-5", 16, "", 2, "[Video]\n16BitFix=0\n"},
      {"16 bits, stored 0", 16, "[Video]\n16BitFix=0\n", 2, "[Video]\n16BitFix=0\n"},
      {"24 bits", 24, "", 3, nullptr},
      {"32 bits", 32, "", 4, nullptr},
      {"8 bits: the logo", 8, "", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearResponderLog();
    // Queued for all cases, including those that should not ask. An unused answer is dropped at
    // the end of the pass so that it cannot reach the next one.
    QueueResponderAnswer(Answer(IDYES, "ambrel Video Configuration"));
    SetScreenBitsPerPixel(c.depth);
    // Each pass loads the module afresh, after its depth is set, and rewrites the settings file,
    // so the cases do not depend on each other.
    Start(std::string("[Defaults]\nDefCastReflections=0\nDefJitterFix=1\n") + c.ini);
    Create();
    // The question is due only when the screen has 16 bits and no earlier answer is stored.
    const bool asks = c.depth == 16 && std::string(c.ini).empty();
    EXPECT_EQ(Boxes("ambrel Video Configuration").size(), asks ? 1u : 0u);
    const Bytes ini = ReadBytes(dir_ / "config/ambrel.ini");
    const std::string text(ini.begin(), ini.end());
    if (c.stored != nullptr) {
      EXPECT_NE(text.find(c.stored), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("16BitFix"), std::string::npos) << text;
    }
    const Bytes shown = PreviewBytes();
    if (c.bytesPerPixel == 2) {
      // The word is stored low byte first, with red in the top five bits, green in the middle six
      // and blue in the low five: 16, 31 and 2 make 0x83E2.
      ASSERT_EQ(shown.size(), 124u * 98u * 2u);
      // Blue 0x10 is 2 of 31 (1.94), green 0x80 is 31 of 63 (31.5 goes
      // down), red 0x84 is 16 of 31 (15.98).
      EXPECT_EQ(shown[0] | shown[1] << 8, 16 * 2048 + 31 * 32 + 2);
    } else if (c.bytesPerPixel == 3) {
      ASSERT_EQ(shown.size(), 124u * 98u * 3u);
      EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 3), (Bytes{0x10, 0x80, 0x84}));
    } else if (c.bytesPerPixel == 4) {
      ASSERT_EQ(shown.size(), 124u * 98u * 4u);
      EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 4), (Bytes{0x10, 0x80, 0x84, 0}));
    } else {
      // The logo is loaded from the module's own resources, so the comparison has to come before
      // the module is unloaded.
      HBITMAP logo = LoadBitmap(instance_, 116);
      EXPECT_EQ(shown, GetBitmapBytes(logo));
      DeleteObject(logo);
    }
    creation_.Leave();
    TheModuleLoader().UnloadAll();
    ClearResponderAnswers();
  }
}

TEST_F(FigureCreationTest, APreviewCutShortShowsBlackWhereTheFileEnds) {
  FigureSpec spec{"People", "Anna", 1, 2, 70, 40};
  Add(spec);
  // The same spec gives the same content, so this layout tells where the preview block starts in
  // the file just written.
  OvlLayout layout = LayoutOvlContent(figuretest::FigureContent(spec));
  // Half the block is there: 49 rows.
  fs::resize_file(ContentPath(spec), layout.previewOffset + kPreviewBlockSize / 2);
  // At 24 bits the picture has the three bytes a pixel of the stored block, so a position in one
  // is the same position in the other.
  SetScreenBitsPerPixel(24);
  Start();
  Create();
  const Bytes shown = PreviewBytes();
  ASSERT_EQ(shown.size(), kPreviewBlockSize);
  // Half of 36456 is 18228. Byte 18227 is the last one read from the file and still white, and
  // byte 18228 is the first one missing.
  EXPECT_EQ(shown[kPreviewBlockSize / 2 - 1], 255);
  EXPECT_EQ(shown[kPreviewBlockSize / 2], 0);
  EXPECT_EQ(shown.back(), 0);
  EXPECT_TRUE(Boxes("ambrel").empty()) << "the file opened, so nothing is reported";
}

TEST_F(FigureCreationTest, ADeletedFileIsReportedAndTheRollupRefilledFromAFreshCatalogue) {
  Add({"People", "Anna", 1, 2, 70, 40});
  Add({"People", "Ben", 3, 4, 75, 45});
  Add({"People", "Cleo", 5, 6, 80, 46});
  Start();
  Create();
  // Ben is previewed once while the file exists and then left, so the failure below shows that
  // choosing an entry opens its file again.
  ASSERT_TRUE(Pick(kEntryList, "Ben"));
  ASSERT_TRUE(Pick(kEntryList, "Anna"));
  // Removed without updating the catalogue, so the list still offers Ben and the entry can be
  // picked.
  fs::remove(Maps() + "/Ben.ovl");
  ASSERT_TRUE(Pick(kEntryList, "Ben"));
  const std::vector<ResponderRecord> boxes = Boxes("ambrel");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Was not able to open ovl file for preview input!");
  HWND content = Rollup("Content Type");
  EXPECT_EQ(ListItems(content, kEntryList, false), (std::vector<std::string>{"Anna", "Cleo"}));
  // The same position, now Cleo: taken over without applying it.
  EXPECT_EQ(SendDlgItemMessage(content, kEntryList, LB_GETCURSEL, 0, 0), 1);
  INode* node = Place(Point3(0, 0, 0), Point3(10, 0, 0));
  ASSERT_NE(node, nullptr);
  // 5 is Cleo's first id, so the placed object carries the entry that moved into Ben's position.
  EXPECT_EQ(ChunkWord(node->GetObjectRef(), 0), 5u);
}

}  // namespace
