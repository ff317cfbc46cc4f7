// Pieces of the figure plug-in tested without the module: the content
// selection's fields and limits, the object mesh built from the icon mesh,
// and the catalogue the start-up makes and scans. Each test that needs the
// module's state installs a FigureModule of its own, as the entry point
// does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "ovltest/files.h"
#include "content_catalog.h"
#include "content_selection.h"
#include "figure_module.h"
#include "figure_object.h"
#include "figure_params.h"
#include "interface.h"

namespace {

namespace fs = std::filesystem;

// The module's state for one test, made and destroyed as the entry point
// makes and destroys it.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { FigureModule::Install(std::make_unique<FigureModule>(nullptr)); }
  void TearDown() override { FigureModule::Install(nullptr); }
  FigureModule& Module() { return TheFigureModule(); }
};

using ContentSelectionTest = ModuleTest;
using FigureParamsTest = ModuleTest;
using FigureObjectMeshTest = ModuleTest;
using FigureObjectNameTest = ModuleTest;
using FigureCatalogTest = ModuleTest;

TEST_F(ContentSelectionTest, StartsEmptyWith360Images) {
  const ContentSelection& s = Module().Selection();
  EXPECT_STREQ(s.path, "");
  EXPECT_STREQ(s.objectName, "");
  EXPECT_EQ(s.angleCount, 360);
  EXPECT_EQ(s.categoryIndex, 0);
  EXPECT_EQ(s.width, 0.0);
  EXPECT_EQ(s.height, 0.0);
  EXPECT_EQ(s.contentId1, 0u);
  EXPECT_EQ(s.contentId2, 0u);
  EXPECT_EQ(sizeof s.path, 264u);
  EXPECT_EQ(sizeof s.objectName, 56u);
}

TEST_F(ContentSelectionTest, APathThatDoesNotFitIsRefusedAndANameIsCut) {
  ContentSelection s;
  struct PathCase {
    std::size_t length;
    bool taken;
  } paths[] = {{0, true}, {1, true}, {259, true}, {260, true}, {263, true}, {264, false}, {265, false}, {5000, false}};
  for (const PathCase& c : paths) {
    SCOPED_TRACE(c.length);
    ASSERT_TRUE(SetSelectionPath(s, "/previous.ovl"));
    const std::string path = "/" + std::string(c.length > 0 ? c.length - 1 : 0, 'p');
    const std::string given = c.length == 0 ? "" : path;
    EXPECT_EQ(SetSelectionPath(s, given.c_str()), c.taken);
    // A refused path leaves no path at all, never the previous or a cut one.
    EXPECT_EQ(std::string(s.path), c.taken ? given : "");
  }
  EXPECT_FALSE(SetSelectionPath(s, nullptr));
  EXPECT_STREQ(s.path, "");

  struct NameCase {
    std::size_t length;
    std::size_t kept;
  } names[] = {{0, 0}, {49, 49}, {55, 55}, {56, 55}, {300, 55}};
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.length);
    const std::string name(c.length, 'n');
    SetSelectionObjectName(s, name.c_str());
    EXPECT_EQ(std::string(s.objectName), name.substr(0, c.kept));
  }
  SetSelectionObjectName(s, nullptr);
  EXPECT_STREQ(s.objectName, "");
}

// One table gives both block versions and the "Parameters" rollup.
TEST_F(FigureParamsTest, TheTableYieldsBothBlockVersionsAndTheRollupDescriptors) {
  ParamVersionDesc* old = FigureOldBlockVersions();
  ParamVersionDesc* current = FigureCurrentBlockVersion();
  EXPECT_EQ(old->version, 1u);
  EXPECT_EQ(old->count, 3);
  EXPECT_EQ(current->version, 2u);
  EXPECT_EQ(current->count, 4);
  const ParamType types[] = {TYPE_FLOAT, TYPE_INT, TYPE_INT, TYPE_INT};
  const BOOL animatable[] = {TRUE, FALSE, TRUE, FALSE};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(current->desc[i].type, types[i]);
    EXPECT_EQ(current->desc[i].animatable, animatable[i]);
    EXPECT_EQ(current->desc[i].id, static_cast<DWORD>(i));
    if (i < 3) {
      EXPECT_EQ(old->desc[i].type, types[i]);
      EXPECT_EQ(old->desc[i].id, static_cast<DWORD>(i));
    }
  }

  Module().BuildRollupDescriptors();
  Module().BuildRollupDescriptors();  // built again, not appended
  const std::vector<ParamUIDesc>& params = Module().Descriptors().parameters;
  ASSERT_EQ(params.size(), 4u);
  struct Expected {
    ControlType type;
    int spinType, idEdit, idSpin;
    float high;
  } expected[] = {{TYPE_SPINNER, EDITTYPE_UNIVERSE, 1006, 1007, 1.0e30f},
                  {TYPE_SINGLECHECKBOX, 0, 1012, 0, 0},
                  {TYPE_SPINNER, EDITTYPE_INT, 1003, 1004, 100.0f},
                  {TYPE_SINGLECHECKBOX, 0, 1028, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ParamUIDesc& d = params[static_cast<std::size_t>(i)];
    EXPECT_EQ(d.index, i);
    EXPECT_EQ(d.ctrlType, expected[i].type);
    EXPECT_EQ(d.idEdit, expected[i].idEdit);
    if (d.ctrlType == TYPE_SPINNER) {
      EXPECT_EQ(d.spinType, expected[i].spinType);
      EXPECT_EQ(d.idSpin, expected[i].idSpin);
      EXPECT_EQ(d.lowLim, 0.0f);
      EXPECT_EQ(d.highLim, expected[i].high);
      EXPECT_EQ(d.scale, SPIN_AUTOSCALE);
      EXPECT_EQ(d.dim, defaultDim);
    }
  }
  const std::vector<ParamUIDesc>& randomize = Module().Descriptors().randomize;
  ASSERT_EQ(randomize.size(), 3u);
  EXPECT_EQ(randomize[0].index, kClassRandomHeight);
  EXPECT_EQ(randomize[0].idEdit, 1011);
  EXPECT_EQ(randomize[1].index, kClassRandomBetween);
  EXPECT_EQ(randomize[1].idSpin, 1014);
  EXPECT_EQ(randomize[2].index, kClassRandomAnd);
  EXPECT_EQ(randomize[2].idEdit, 1015);
}

TEST_F(FigureObjectMeshTest, ObjectMeshIsTheIconMeshScaledByHeight) {
  FigureObject figure;
  Mesh icon;
  icon.setNumVerts(3);
  icon.setVert(0, 0.0f, 0.0f, 0.0f);
  icon.setVert(1, 0.5f, -0.25f, 1.0f);
  icon.setVert(2, -1.0f, 2.0f, 0.5f);
  icon.setNumFaces(1);
  icon.faces[0].setVerts(2, 0, 1);
  icon.faces[0].setSmGroup(1);
  icon.faces[0].setEdgeVisFlags(1, 0, 1);
  figure.SetIconMesh(icon);

  figure.pblock->SetValue(kParamHeight, 0, 4.0f);
  figure.BuildObjectMesh(0);
  ASSERT_EQ(figure.mesh.getNumVerts(), 3);
  EXPECT_EQ(figure.mesh.getVert(1), Point3(2.0f, -1.0f, 4.0f));
  EXPECT_EQ(figure.mesh.getVert(2), Point3(-4.0f, 8.0f, 2.0f));
  ASSERT_EQ(figure.mesh.getNumFaces(), 1);
  EXPECT_EQ(figure.mesh.faces[0].getVert(0), 2u);
  EXPECT_EQ(figure.mesh.faces[0].getVert(2), 1u);
  EXPECT_EQ(figure.mesh.faces[0].getSmGroup(), 1u);
  EXPECT_EQ(figure.mesh.faces[0].getEdgeVis(0), 1);
  EXPECT_EQ(figure.mesh.faces[0].getEdgeVis(1), 0);
  EXPECT_EQ(figure.mesh.faces[0].getEdgeVis(2), 1);

  // Height 0: an empty-looking object that the host does not display.
  figure.pblock->SetValue(kParamHeight, 0, 0.0f);
  figure.BuildObjectMesh(0);
  EXPECT_EQ(figure.mesh.getVert(2), Point3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(figure.IsDisplayableAt(0), FALSE);
}

TEST_F(FigureObjectNameTest, WhileCreatingTheObjectIsNamedAfterTheSelectedContent) {
  FigureObject figure;
  SetSelectionObjectName(Module().Selection(), "Walking man");
  figure.BeginEditParams(GetCOREInterface(), 0, nullptr);
  EXPECT_EQ(figure.IsCreating(), false);
  EXPECT_STRNE(figure.ObjectDisplayName(), "Walking man");
  figure.EndEditParams(GetCOREInterface(), 0, nullptr);

  figure.BeginEditParams(GetCOREInterface(), BEGIN_EDIT_CREATE, nullptr);
  EXPECT_EQ(figure.IsCreating(), true);
  EXPECT_EQ(Module().Rollups().editInterface, GetCOREInterface());
  EXPECT_STREQ(figure.ObjectDisplayName(), "Walking man");
  CStr name;
  figure.InitialNodeName(name);
  EXPECT_EQ(name, "Walking man");
  figure.ClassNameText(name);
  EXPECT_EQ(name, "Walking man");
  // Without content (no catalogue here) the edit opened no rollups, so its
  // end only forgets the interface: the object stays the one being created.
  // Ending an edit that opened its rollups is tested with the module loaded.
  figure.EndEditParams(GetCOREInterface(), END_EDIT_REMOVEUI, nullptr);
  EXPECT_EQ(Module().Rollups().editInterface, nullptr);
  EXPECT_EQ(figure.IsCreating(), true);
  SetSelectionObjectName(Module().Selection(), "");
}

TEST_F(FigureCatalogTest, StartUpMakesTheCatalogueAndScansTheMapPaths) {
  ovltest::TempDir dir("ovl_figure_catalog_");
  fs::create_directories(dir.path() / "maps");
  // An OVL file as the catalogue reads one: header words and four lines.
  ovltest::Bytes ovl(88, 0);
  ovl[0] = 3;
  ovl[4] = 1;
  ovl[8] = 0x44;
  const std::string lines = "People\nWalker\n\nWalking man\n";
  ovl.insert(ovl.end(), lines.begin(), lines.end());
  ASSERT_TRUE(ovltest::WriteBytes(dir / "maps/walker.ovl", ovl));
  const std::string ini = "[BitmapDirs]\ndir1=" + (dir / "maps") + "\n";
  ASSERT_TRUE(ovltest::WriteBytes(dir / "3dsmax.ini", ovltest::Bytes(ini.begin(), ini.end())));
  const std::string oldHost = GetCOREInterface()->GetDir(APP_HOSTROOT_DIR);
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, dir.path().string() + "/");

  EXPECT_EQ(Module().Catalog(), nullptr);
  Module().StartCatalog();
  ContentCatalog* catalog = Module().Catalog();
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->categoryCount(), 1);
  EXPECT_STREQ(catalog->CategoryName(0), "People");
  EXPECT_STREQ(catalog->EntryName(0, 0), "Walker");
  EXPECT_EQ(catalog->FindByContentId(0x44, 0).found(), true);

  // A second start fills the same catalogue afresh.
  Module().StartCatalog();
  EXPECT_EQ(Module().Catalog(), catalog);
  EXPECT_EQ(catalog->EntryCount(0), 1);
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, oldHost);
}

}  // namespace
