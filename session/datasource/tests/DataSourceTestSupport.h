// Helpers of the replicated-tree and variable-list tests: the layers below started once
// for the program, a loop-back transport on a loop of the test's own that keeps a copy of
// every frame it sends, a small model (the standard types with their atom classes) that
// the transferred values find as the current declaration, and an access object over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/CommonDS.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/Transport.h"

namespace zn::test {

// IDTs of the standard types used.
inline constexpr int32_t kStringIdt = 10;
inline constexpr int32_t kNumberIdt = 15;

// A loop-back transport that records a copy of each frame before the loop carries it.
class TRecordingLoopBack : public TLoobBackTransport {
 public:
  explicit TRecordingLoopBack(TMainLoop& loop) : TLoobBackTransport(nullptr, &loop) {}
  std::vector<TCellPtr> Sent;

 protected:
  void SendFrame(PCell& frame, uint32_t callId) override {
    Sent.emplace_back(CellCopy(frame));
    TLoobBackTransport::SendFrame(frame, callId);
  }
};

// Two halves on one loop-back transport: what one posts reaches the other when the loop
// runs (Deliver).
class LoopBackPairTest : public ::testing::Test {
 protected:
  LoopBackPairTest() {
    loop_.SetWindowProc([this](TLoopMessage& m) {
      bool handled = false;
      transport_.HandleWindowMessage(m, handled);
    });
  }
  // Runs the loop until nothing is left; the errors of the handlers are collected.
  void Deliver() {
    transport_.OnError = [this](const std::exception& e) { errors_.push_back(e.what()); };
    // The error goes on out of the dispatch to the loop, which goes on after it.
    loop_.SetExceptionHook([](std::exception_ptr) {});
    loop_.ProcessMessages();
  }
  // The parameters node (3) of sent frame n, not owned.
  std::unique_ptr<TObjMaker> SentParams(size_t n) {
    std::unique_ptr<TObjMaker> frame = TObjMaker::CreateOn(transport_.Sent.at(n).get(), false);
    frame->Enter(MSG_PARAMS);
    return frame;
  }
  int32_t SentCommand(size_t n) {
    return TObjMaker::CreateOn(transport_.Sent.at(n).get(), false)->ReadInt(MSG_COMMAND);
  }

  TMainLoop loop_;
  TRecordingLoopBack transport_{loop_};
  std::vector<std::string> errors_;
};

// The standard types with the atom classes of logic, string, date and number.
inline std::unique_ptr<TDeclaration> MakeValueModel() {
  auto decl = std::make_unique<TDeclaration>();
  AddStandardTypes(*decl);
  decl->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
  decl->GetType(kStringIdt)->SetAtomClass(&TAtomString::StaticClass());
  decl->GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
  decl->GetType(kNumberIdt)->SetAtomClass(&TAtomFloat::StaticClass());
  return decl;
}

// The declaration the transferred values see while a test holds it.
inline TDeclaration* gValueModel = nullptr;

class TValueModelScope {
 public:
  TValueModelScope() : decl_(MakeValueModel()) {
    gValueModel = decl_.get();
    SetOMValueDeclarationSource([] { return gValueModel; });
  }
  ~TValueModelScope() {
    SetOMValueDeclarationSource(nullptr);
    gValueModel = nullptr;
  }
  TDeclaration& Decl() const { return *decl_; }

 private:
  std::unique_ptr<TDeclaration> decl_;
};

// An access object over a declaration of the test's own.
class TModelGlobal : public TOMGlobal {
 public:
  explicit TModelGlobal(TDeclaration& declaration) : declaration_(declaration) {}
  TDeclaration* GetDeclaration() const override { return &declaration_; }

 private:
  TDeclaration& declaration_;
};

// The users of the model: the type "Пользователь" with Login and Password (their standard
// GUIDs), listed in the root's "Users" through its reference to the root; answers the type.
inline TType* AddUserModel(TDeclaration& decl, TType& root, TType* number) {
  TType* text = decl.GetType(kStringIdt);
  TType* user = AddType(decl, "Пользователь"_cp, tkClass, {31});
  user->GUID = std::string(metastd::kUserTypeGUID);
  TAttr* users = AddAttr(root, "Users", user, PhysExternalListOuter);
  AddAttr(*user, "Тип"_cp, number);
  AddAttr(*user, "Удален"_cp, decl.GetType(4));
  AddAttr(*user, "Сам"_cp, user, PhysOuter);
  AddAttr(*user, "суперобъект"_cp, &root, PhysOuter)->OppositeAttr = users;
  AddAttr(*user, "Login", text)->GUID = std::string(metastd::kLoginGUID);
  AddAttr(*user, "Password", text)->GUID = std::string(metastd::kPasswordGUID);
  return user;
}

// The bytes of a packed copy of a block, for comparing a tree before and after.
inline std::vector<uint8_t> PackedBytes(PCell block) {
  TCellPtr copy(CellObjCopy(block));
  return CellBytes(copy.get());
}

}  // namespace zn::test
