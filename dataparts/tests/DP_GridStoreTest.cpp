// The grid over the real halves of a list source in local mode: text columns of
// attribute parts on "Имя" (their AutoApply off), edited in place through the keys the
// user presses, and the store read in a fresh transaction afterwards. A cancelled editor
// writes nothing; an applied edit lands in the store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The store fixture first: its headers name ::testing from inside zn, before the form
// fixtures declare zn::testing.
#include "dataparts/tests/AttrPartFixture.h"
// Then the window layer's.
#include "dataparts/tests/GridWindows.h"
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "shell/DataField.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

class GridStoreTest : public AttrPartTest {
 protected:
  void SetUp() override {
    windows_.Start();
    AttrPartTest::SetUp();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    RegisterDataFields();
    RegisterGrid();
    prompts_ = std::make_unique<zn::testing::TRecordedPrompts>();
    session_->UpdateRunMode();
    MakeGrid();
  }

  void TearDown() override {
    form_.reset();
    prompts_.reset();
    UnregisterGrid();
    UnregisterDataFields();
    AttrPartTest::TearDown();
    windows_.Stop();
  }

  void MakeGrid() {
    form_ = std::make_unique<zn::testing::TSessionPanelEntity>();
    form_->Kind = 2;
    form_->SetState(form_->State() | kEntityFormEntity);
    zn::testing::gEntityParent = &windows_.Desktop();
    form_->Realize();
    form_->Panel()->SetBounds(0, 0, 600, 400);
    form_->Panel()->SetVisible(true);
    grid_ = new TDGrid(form_.get());
    grid_->SetOwnerEntity(form_.get());
    grid_->SetSession(session_);
    grid_->SetDataSource(source_);
    grid_->Realize();
    name_column_ = new TDGridEdit(grid_);
    name_column_->SetOwnerEntity(grid_);
    name_column_->SetSession(session_);
    auto part = std::make_unique<TDPAttr>();
    part->AutoApply = false;
    part->SetAttrAddr(Addr(*name_));
    name_column_->SetDataPart(std::move(part));
    name_column_->SetDataSource(source_);
    name_column_->Realize();
    name_column_->Header()->SetVisible(true);
    grid_->Grid()->SetBounds(10, 10, 400, 200);
    grid_->Grid()->SetVisible(true);
    windows_.Pump();
    grid_->UpdateRunState();
    Sync();
    wire_.Deliver();
    windows_.Pump();
    Commands.clear();
  }

  // A key on the grid, and then what the loops hold.
  void GridKey(uint16_t key, uint8_t shift = 0) {
    if (!grid_->Grid()->Focused()) ::zn::SetFocus(grid_->Grid()->Handle());
    EditorKey(key, shift);
  }
  // A key to whatever has the focus (an open editor).
  void EditorKey(uint16_t key, uint8_t shift = 0) {
    windows_.Key(key, shift);
    Settle();
  }
  void Type(std::string_view text) {
    windows_.Backend().QueueText(text);
    Settle();
  }
  void Settle() {
    for (int32_t i = 0; i < 3; ++i) {
      wire_.Deliver();
      windows_.Pump();
    }
  }
  std::string Shown() const {
    ZnGridCtrl::TGridCell* cell = grid_->Grid()->GetCell(TPoint{0, 0});
    return cell != nullptr ? cell->GetText().Text() : std::string("<none>");
  }
  bool Sent(const std::string& command) const {
    for (const std::string& line : Commands)
      if (line == command) return true;
    return false;
  }

  TGridWindows windows_;
  std::unique_ptr<zn::testing::TSessionPanelEntity> form_;
  std::unique_ptr<zn::testing::TRecordedPrompts> prompts_;
  TDGrid* grid_ = nullptr;
  TDGridEdit* name_column_ = nullptr;
};

TEST_F(GridStoreTest, ACancelledEditorWritesNothingAndTheCellShowsTheStoredText) {
  ASSERT_EQ(Shown(), "Вещь"_cp);
  GridKey(VK_RETURN);
  ASSERT_NE(name_column_->Editor(), nullptr);
  EXPECT_TRUE(source_->IsModifying());
  Type("Стол"_cp);
  EditorKey(VK_ESCAPE);
  EXPECT_EQ(name_column_->Editor(), nullptr);
  EXPECT_FALSE(Sent("4"));
  EXPECT_EQ(Shown(), "Вещь"_cp);
  // Esc on the grid ends the modification without apply.
  GridKey(VK_ESCAPE);
  EXPECT_TRUE(Sent("9 cancel"));
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(StoredText(thing_, *name_), "Вещь"_cp);
}

TEST_F(GridStoreTest, EnterInTheOnlyColumnWritesTheValueAndApplies) {
  GridKey(VK_RETURN);
  ASSERT_NE(name_column_->Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_RETURN);
  EXPECT_TRUE(Sent("4"));
  EXPECT_TRUE(Sent("9 apply"));
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(StoredText(thing_, *name_), "Стол"_cp);
  EXPECT_EQ(Shown(), "Стол"_cp);
}

}  // namespace
}  // namespace zn::test
