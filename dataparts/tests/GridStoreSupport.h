// What the grid tests and benchmarks over a store fixture share: the window layer of the
// form tests, started and stopped by hand around the store's set-up, and a designed data
// form holding a grid whose text columns are attribute parts (AutoApply off).
//
// Include it after the store fixture's headers: they name ::testing from inside zn,
// before the form fixtures declare zn::testing.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "controls/forms/tests/FormFixture.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/MainLoop.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/access/omAddrs.h"
#include "session/client/ClientSession.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {

class TGridWindows : public zn::testing::FormTest {
 public:
  void TestBody() override {}
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using FormTest::Backend;
  using FormTest::Desktop;
  using FormTest::Key;
  using FormTest::Pump;
};

// A realised designed data form of the size on the parent, shown.
inline std::unique_ptr<zn::testing::TSessionPanelEntity> MakeDataForm(TWinControl& parent, int32_t width,
                                                                      int32_t height) {
  auto form = std::make_unique<zn::testing::TSessionPanelEntity>();
  form->Kind = 2;
  form->SetState(form->State() | kEntityFormEntity);
  zn::testing::gEntityParent = &parent;
  form->Realize();
  form->Panel()->SetBounds(0, 0, width, height);
  form->Panel()->SetVisible(true);
  return form;
}

// A realised grid of the form in the session over the source (owned by the form).
inline TDGrid* AddGrid(zn::testing::TSessionPanelEntity& form, TClientSession* session, TCustomDataSource* source) {
  auto* grid = new TDGrid(&form);
  grid->SetOwnerEntity(&form);
  grid->SetSession(session);
  grid->SetDataSource(source);
  grid->Realize();
  return grid;
}

// A text column of the grid showing the attribute through an attribute part that does
// not apply by itself (owned by the grid).
inline TDGridEdit* AddAttrColumn(TDGrid& grid, std::unique_ptr<TOMAttrAddr> addr) {
  auto* column = new TDGridEdit(&grid);
  column->SetOwnerEntity(&grid);
  column->SetSession(grid.GetSession());
  auto part = std::make_unique<TDPAttr>();
  part->AutoApply = false;
  part->SetAttrAddr(std::move(addr));
  column->SetDataPart(std::move(part));
  column->SetDataSource(grid.DataSource());
  column->Realize();
  column->Header()->SetVisible(true);
  return column;
}

// An error that leaves a handler of the loop is shown as the client application shows it
// (an abort silently); nil hands the loop its own handling again.
inline void ShowLoopErrors(bool on) {
  if (!on) {
    MainLoop().SetExceptionHook(nullptr);
    return;
  }
  MainLoop().SetExceptionHook([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowErrorNotice(e.what());
    }
  });
}

// The objects of the list attribute of the object that are not deleted (a discarded new
// object is deleted and may still be listed), in list order; read inside the caller's
// read transaction.
inline std::vector<uint32_t> LiveListed(uint32_t owner, const TAttr& list) {
  std::vector<uint32_t> idos;
  std::unique_ptr<TStructValImpl> holder = TStructValImpl::CreateByIdo(owner);
  std::unique_ptr<TCustomVal> node = holder->GetAttrVal(list.IDA, 0);
  auto* values = dynamic_cast<TListVal*>(node.get());
  if (values == nullptr) throw EZnException("no list");
  for (int32_t i = 0; i < values->Count(); ++i) {
    values->SetPosition(i);
    const auto* data = dynamic_cast<const TAtomDataAddr*>(values->GetValueAtom());
    if (data == nullptr) throw EZnException("no object in the list");
    if (!TStructValImpl::CreateByIdo(data->GetIdo())->IsDeleted()) idos.push_back(data->GetIdo());
  }
  return idos;
}

}  // namespace zn::test
