// The reader plug-in ovl.bmi as a module: its exports, its entry point, its
// version and its dialog templates, driven as the host drives them.
#include "ovl_plugin_fixture.h"

namespace ovl_plugin_test {
namespace {

// Goes down one level at a time: the four exported functions, the class descriptor they hand out,
// then a reader object made from that descriptor.
TEST_F(OvlPluginTest, ExportsDescriptorAndDescriptiveAnswers) {
  auto libClassDesc = Export<LibClassDescFn>("LibClassDesc");
  auto libNumber = Export<LibNumberClassesFn>("LibNumberClasses");
  auto libDescription = Export<LibDescriptionFn>("LibDescription");
  auto libVersion = Export<LibVersionFn>("LibVersion");
  // Stops the test if one export is missing, since the next lines call through these pointers.
  ASSERT_TRUE(libClassDesc && libNumber && libDescription && libVersion);
  EXPECT_EQ(libNumber(), 1);
  EXPECT_STREQ(libDescription(), "OVL File I/O DLL");
  EXPECT_EQ(libVersion(), 0x07D00500u);
  ClassDesc* desc = libClassDesc(0);
  ASSERT_NE(desc, nullptr);
  // Compared by address: the export must return the very descriptor the host's loader holds for
  // this module, not an equal copy.
  EXPECT_EQ(desc, OvlClass());
  // With one class, index 0 is the only valid one; the indexes on either side, 1 and -1, give
  // null.
  EXPECT_EQ(libClassDesc(1), nullptr);
  EXPECT_EQ(libClassDesc(-1), nullptr);

  EXPECT_EQ(desc->IsPublicClass(), 1);
  EXPECT_EQ(desc->SuperClassIdentity(), 0xB30u);
  EXPECT_EQ(desc->ClassIdentity(), Class_ID(0x23490DA2, 0x267063A7));
  EXPECT_STREQ(desc->ClassDisplayName(), "OVL");
  EXPECT_STREQ(desc->CategoryName(), "Bitmap I/O");
  // The lookup ignores case: the name ends in "OVL" while the reader's own extension text is
  // "ovl".
  EXPECT_EQ(TheManager->FindIOClassForName("/x/some.OVL"), desc);

  IoPtr io = NewIo();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->ExtensionCount(), 1);
  EXPECT_STREQ(io->ExtensionText(0), "ovl");
  // Unlike the descriptor lookup, an index past the count of 1 still gets "ovl", not null.
  EXPECT_STREQ(io->ExtensionText(5), "ovl");
  EXPECT_EQ(io->VersionNumber(), 100u);
  EXPECT_EQ(io->CapabilityFlags(), 0x40000007);
  // The size of the settings block that SaveConfig fills and LoadConfig reads, so a caller's
  // buffer needs at least 12 bytes.
  EXPECT_EQ(io->ConfigSize(), 12u);
  // Closing an object that was never opened for output still succeeds.
  EXPECT_EQ(io->CloseOutput(0), 1);
  // One shared buffer: the second call overwrites the first's text.
  const char* shortText = io->ShortDescription();
  ASSERT_NE(shortText, nullptr);
  // Has to be checked before LongDescription is called; afterwards the same pointer reads "OVL
  // File". A caller that needs both texts must copy the first.
  EXPECT_STREQ(shortText, "OVL");
  const char* longText = io->LongDescription();
  EXPECT_EQ(longText, shortText);
  EXPECT_STREQ(shortText, "OVL File");
}

// The host's loader has already attached the module, so the first attach sent here is the second
// one and gets 0. The module is shared with the other tests, so this one must end with it attached
// again.
TEST_F(OvlPluginTest, EntryPointRefusesASecondAttach) {
  auto entry = Export<ModuleEntryPoint>(kModuleEntryPointName);
  ASSERT_NE(entry, nullptr);
  const HINSTANCE instance = OvlModule()->instance;
  EXPECT_EQ(entry(instance, DLL_PROCESS_ATTACH, nullptr), 0);
  EXPECT_EQ(entry(instance, DLL_THREAD_ATTACH, nullptr), 1);
  // Detach forgets the handle: strings are gone until the next attach.
  EXPECT_EQ(entry(instance, DLL_PROCESS_DETACH, nullptr), 1);
  IoPtr io = NewIo();
  EXPECT_EQ(io->ShortDescription(), nullptr);
  // The object made while detached gets its text back, so the handle is looked up at each call and
  // not kept in the object.
  EXPECT_EQ(entry(instance, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_STREQ(io->ShortDescription(), "OVL");
}

TEST_F(OvlPluginTest, VersionInformation) {
  const HINSTANCE instance = OvlModule()->instance;
  const ResVersion* version = FindVersionInfo(instance);
  ASSERT_NE(version, nullptr);
  // The numeric version is stored apart from the version strings below: 1, 0, 0, 1 here, "1.1"
  // there. A version change has to touch both.
  const WORD expected[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(version->fileVersion[i], expected[i]);
    EXPECT_EQ(version->productVersion[i], expected[i]);
  }
  const std::pair<const char*, const char*> values[] = {
      {"FileDescription", "OVL"}, {"InternalName", "OVL"}, {"OriginalFilename", "ovl.bmi"},
      {"FileVersion", "1.1"},     {"ProductVersion", "1.1"}};
  for (auto [name, value] : values) {
    const char* got = FindVersionValue(instance, name);
    ASSERT_NE(got, nullptr) << name;
    EXPECT_STREQ(got, value) << name;
  }
}

// Both dialog templates, control by control: what the user sees and where,
// and the names the code addresses them by.
TEST_F(OvlPluginTest, DialogTemplatesHoldTheirControlsAtTheirPlaces) {
  // In the table below, id -1 marks controls that code does not address, and only the IDC_
  // controls carry a name.
  struct Control {
    int id;
    const char* name;  // null for an unnamed control
    ControlKind kind;
    const char* text;
    short x, y, cx, cy;
  };
  struct Dialog {
    UINT id;
    const char* caption;
    short cx, cy;
    // Order matters: entries are matched with the template's controls by index.
    std::vector<Control> controls;
  };
  using K = ControlKind;
  const Dialog dialogs[] = {
      {IDD_ABOUT, "About DWQ Image File I/O", 166, 74,
       {{IDOK, nullptr, K::DefPushButton, "OK", 109, 55, 50, 14},
        {-1, nullptr, K::RightText, "OVL File I/O Module", 37, 9, 118, 9},
        {-1, nullptr, K::RightText, "Version 1.0", 37, 19, 118, 9},
        {-1, nullptr, K::GroupBox, "", 33, 2, 126, 51},
        {-1, nullptr, K::GroupBox, "", 11, 29, 46, 40}}},
      {IDD_IMAGE_CONTROL, "OVL Image Control", 201, 159,
       {{IDOK, nullptr, K::DefPushButton, "OK", 37, 138, 50, 14},
        {IDCANCEL, nullptr, K::PushButton, "Cancel", 109, 138, 50, 14},
        {-1, nullptr, K::GroupBox, " Image Control ", 5, 6, 189, 125},
        {-1, nullptr, K::RightText, "Quality:", 76, 21, 30, 11},
        {IDC_QUALITY_LABEL, "IDC_QUALITY_LABEL", K::CenterText, "", 108, 22, 16, 8},
        {-1, nullptr, K::CenterText, "Worse", 12, 21, 23, 11},
        {-1, nullptr, K::CenterText, "Best", 165, 21, 18, 11},
        {IDC_QUALITY, "IDC_QUALITY", K::Trackbar, "", 16, 33, 166, 19},
        {-1, nullptr, K::CenterText, "File Size", 85, 56, 30, 11},
        {-1, nullptr, K::CenterText, "Large", 14, 53, 19, 11},
        {-1, nullptr, K::CenterText, "Small", 163, 54, 23, 11},
        {IDC_FILE_SIZE, "IDC_FILE_SIZE", K::Trackbar, "", 16, 66, 166, 19},
        {-1, nullptr, K::RightText, "Smoothing:", 67, 91, 48, 11},
        {IDC_SMOOTHING_LABEL, "IDC_SMOOTHING_LABEL", K::CenterText, "", 117, 92, 16, 8},
        {-1, nullptr, K::LeftText, "Normal", 12, 91, 23, 11},
        {-1, nullptr, K::LeftText, "Max", 168, 91, 15, 11},
        {IDC_SMOOTHING, "IDC_SMOOTHING", K::Trackbar, "", 17, 102, 166, 19}}},
  };
  const HINSTANCE instance = OvlModule()->instance;
  for (const Dialog& want : dialogs) {
    const ResDialog* got = FindDialogTemplate(instance, want.id);
    ASSERT_NE(got, nullptr) << want.id;
    EXPECT_STREQ(got->caption, want.caption) << want.id;
    EXPECT_EQ(got->cx, want.cx) << want.id;
    EXPECT_EQ(got->cy, want.cy) << want.id;
    // Dialog templates measure in units derived from the font, so a different font or size would
    // move and scale every control even with equal numbers.
    EXPECT_EQ(got->pointSize, 8) << want.id;
    EXPECT_STREQ(got->font, "MS Sans Serif") << want.id;
    // Must stop the test on a mismatch: the loop below indexes the template's controls by the
    // expected count and would run past the end of a shorter template.
    ASSERT_EQ(got->controlCount, want.controls.size()) << want.id;
    for (std::size_t i = 0; i < want.controls.size(); ++i) {
      const Control& w = want.controls[i];
      const ResControl& g = got->controls[i];
      // Trackbars and value labels have empty text, so for them this shows just the dialog id and
      // "".
      const std::string where = std::to_string(want.id) + " \"" + w.text + "\"";
      EXPECT_EQ(g.id, w.id) << where;
      // An unnamed control must have a null name; an empty string does not count.
      if (w.name == nullptr) {
        EXPECT_EQ(g.name, nullptr) << where;
      } else {
        EXPECT_STREQ(g.name, w.name) << where;
      }
      EXPECT_EQ(g.kind, w.kind) << where;
      EXPECT_STREQ(g.text, w.text) << where;
      // Comparing the four numbers as one vector prints the whole rectangle on failure. The outer
      // parentheses keep the commas inside the braces from splitting the macro's arguments.
      EXPECT_EQ((std::vector<short>{g.x, g.y, g.cx, g.cy}), (std::vector<short>{w.x, w.y, w.cx, w.cy}))
          << where;
    }
  }
}

}  // namespace
}  // namespace ovl_plugin_test
