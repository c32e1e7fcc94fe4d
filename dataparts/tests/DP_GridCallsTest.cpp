// The grid's calls beyond its own rows: the internal create of a source with a class
// and its descendants, the object form through the modal form caller, the log of the
// image column, and the slave lists that follow the grid's focus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dataparts/tests/GridFixture.h"
#include "foundation/SysLog.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "shell/SC_ModalCaller.h"

namespace zn::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(GridTest, AnInternalCreateTakesTheOnlyDescendantOrAsksAmongSeveral) {
  struct TCase {
    const char* Name;
    std::string Class;
    int32_t Chosen;  // the chooser's answer among the candidates; -1 cancels
    bool Asked;
    std::string Created;  // empty: nothing created
  };
  const TCase cases[] = {
      {"one descendant", "Вещь"_cp, 0, false, "Стол"_cp},
      {"two, the second chosen", "Мебель"_cp, 1, true, "Шкаф"_cp},
      {"two, cancelled", "Мебель"_cp, -1, true, ""},
  };
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  PartOf(0).CanEdit = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GiveSourceAClass(c.Class);
    Requery();
    bool asked = false;
    SetSubclassChooser([&](TObject*, TOMType&, const std::vector<std::shared_ptr<TOMType>>& candidates) {
      asked = true;
      EXPECT_EQ(candidates.size(), 2u);
      if (c.Chosen < 0) return std::shared_ptr<TOMType>();
      return candidates.at(static_cast<size_t>(c.Chosen));
    });
    CreatedClass = 0;
    TakeCommands();
    GridKey(VK_INSERT);
    Pump();
    SetSubclassChooser(nullptr);
    EXPECT_EQ(asked, c.Asked);
    const Strings sent = TakeCommands();
    if (c.Created.empty()) {
      EXPECT_EQ(sent, Strings{}) << "a cancelled class dialog sends nothing";
      EXPECT_FALSE(Source().IsModifying());
      continue;
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "8 mode 2");
    // The created class is the descendant, never the source's class itself.
    EXPECT_EQ(CreatedClass, ClassNamed(c.Created).IDT);
    ASSERT_TRUE(Source().IsModifying());
    // The edit of the new object starts in the first editable column as a create's.
    EXPECT_EQ(grid.Grid()->FocusedCell().X, 1);
    auto& code = dynamic_cast<TDGridEdit&>(Column(1));
    ASSERT_NE(code.Editor(), nullptr);
    EXPECT_EQ(code.EditStartKind(), kEditStartNewObject);
    Key(VK_ESCAPE);
    GridKey(VK_ESCAPE);
    EXPECT_FALSE(Source().IsModifying());
  }
}

TEST_F(GridTest, FormModesCreateAndEditThroughTheModalCaller) {
  TDGrid& grid = MakeGrid({"Имя"_cp, "Код"_cp});
  // A class without descendants: the caller needs no choice and looks for its form.
  GiveSourceAClass("Часть"_cp);
  grid.CreateMode = gmmForm;
  grid.ModifyMode = gmmForm;
  grid.UpdateFormAfterChildClose = true;
  Requery();
  grid.UpdateActions();
  ASSERT_TRUE(grid.Action(gaNew).Visible());
  ASSERT_TRUE(grid.Action(gaEdit).Visible());
  const std::string noForm = "Форма не назначена и не найдено ни одной доступной у класса"_cp;
  for (const auto& [name, key, kind] : {std::tuple{"new", VK_INSERT, mfcCreate}, std::tuple{"edit", VK_RETURN, mfcModify}}) {
    SCOPED_TRACE(name);
    Errors.clear();
    TakeCommands();
    GridKey(static_cast<uint16_t>(key));
    Pump();
    TSCModalFormCaller* caller = grid.ModalCaller();
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(caller->Kind, kind);
    EXPECT_EQ(caller->DataSource, &Source());
    EXPECT_EQ(caller->Entity(), &grid);
    EXPECT_TRUE(caller->RefreshAfter);
    EXPECT_EQ(caller->LoadOptions, grid.FormOptions());
    EXPECT_EQ(caller->Path(), nullptr);
    // The class has no form for the purpose: the caller's error reaches the application
    // and no modification starts in the grid.
    EXPECT_EQ(Errors, Strings{noForm});
    EXPECT_EQ(TakeCommands(), Strings{});
    EXPECT_FALSE(Source().IsModifying());
    EXPECT_EQ(dynamic_cast<TDGridEdit&>(Column(0)).Editor(), nullptr);
  }
  // The edit of the object a path leads to: the caller gets a copy of the grid's path.
  grid.SetModifyPath(std::make_unique<TOMAttrAddr>(ClassNamed("Часть"_cp).IDT, 0, 7));
  Errors.clear();
  GridKey(VK_RETURN);
  Pump();
  ASSERT_NE(grid.ModalCaller()->Path(), nullptr);
  EXPECT_EQ(grid.ModalCaller()->Path()->IDA, 7);
  EXPECT_NE(grid.ModalCaller()->Path(), grid.ModifyPath());
  // The class of the object at the end of the path is asked of the server (22); no
  // modification starts.
  EXPECT_EQ(TakeCommands(), Strings{"22"});
  // While the source modifies, the edit stays in the grid whatever the mode.
  Source().BeginModify(kDSModifyEdit, nullptr, false);
  Pump();
  Errors.clear();
  GridKey(VK_RETURN);
  EXPECT_NE(dynamic_cast<TDGridEdit&>(Column(0)).Editor(), nullptr);
  EXPECT_EQ(Errors, Strings{});
}

TEST_F(GridTest, BadImageDataIsLoggedOnTheImageColumnsChannel) {
  zn::test::LogRecorder log;
  log.Start();
  InitSysLog(0, "client.log", "");
  // The unit's channel is made again on the recording log.
  UnregisterGrid();
  RegisterGrid();
  TDGrid& grid = MakeGrid({});
  AddColumn<TDGridImage>("Фото"_cp);
  PartOf(0).SetKind(TAtomExternal::StaticClass());
  grid.UpdateRunState();
  Requery();
  ASSERT_NE(Cell(0, 0), nullptr);
  // An empty value is no error; bytes that are no picture are logged once a fill and
  // leave the cell without an image.
  Column(0).FillCell(*Cell(0, 0));
  PartOf(0).Values[0] = std::string("\x01\x02\x03\x04\x05\x06\x07", 7);
  EXPECT_NO_THROW(Column(0).FillCell(*Cell(0, 0)));
  EXPECT_TRUE(Cell(0, 0)->GetImage().IsEmpty());
  UnregisterGrid();
  EXPECT_EQ(log.Lines("TDGridImage"), Strings{"Ошибка при загрузке изображения"_cp});
  RegisterGrid();
  log.Stop();
}

TEST_F(GridTest, FocusOnTheGridRequeriesItsSlaveListsWhenItDefinesThem) {
  TDGrid& grid = MakeGrid({"Имя"_cp});
  GiveSourceAClass();
  TClDataSource& slave = SlaveList();
  Requery();
  ASSERT_TRUE(slave.MasterLinks().front()->IsListLink());
  for (const bool defines : {false, true}) {
    SCOPED_TRACE(defines ? "slave list defined" : "not defined");
    grid.DefineSlaveList = defines;
    // The focus leaves the grid and comes back.
    ::zn::SetFocus(TWindowHandle{});
    Pump();
    ASSERT_FALSE(grid.Grid()->Focused());
    Requeried.clear();
    TakeCommands();
    FocusGrid();
    Pump();
    bool slaveRequeried = false;
    for (const std::vector<int32_t>& sources : Requeried)
      for (int32_t number : sources) slaveRequeried = slaveRequeried || number == slave.Number();
    EXPECT_EQ(slaveRequeried, defines);
    EXPECT_EQ(slave.GetActiveLink() != nullptr, defines);
    if (defines) {
      EXPECT_EQ(slave.GetActiveLink(), slave.MasterLinks().front());
    }
  }
}

}  // namespace
}  // namespace zn::testing
