#include "session/core/SC_Seance.h"

#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"

namespace zn {

TSCSeance::TSCSeance(TTransactionEngineImpl* engine) : engine_(engine) {}

TSCSeance::~TSCSeance() {
  // A push never popped must not leave the thread with a context that is freed here.
  if (CurrentSessionContext() == context_.get() && context_ != nullptr)
    SetCurrentSessionContext(pushed_.empty() ? nullptr : pushed_.front());
  readState_ = nullptr;
  context_.reset();
}

TTransactionEngineImpl& TSCSeance::Engine() const {
  TTransactionEngineImpl* engine = engine_ != nullptr ? engine_ : GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("нет ядра транзакций"_cp);
  return *engine;
}

void TSCSeance::Enter(bool forModify) {
  if (forModify && ReadOnly) RaiseError("User have not modify access");
  if (level_ == 0) {
    modifyMode_ = forModify;
    if (forModify) RaiseError("попытка нетранзакционного открытия сессии модификации..."_cp);
    OpenRead();
  } else if (forModify && !modifyMode_) {
    RaiseError("Недопустимо модифицировать в состоянии чтения"_cp);
  }
  ++level_;
}

void TSCSeance::OpenRead() {
  TTransactionEngineImpl& engine = Engine();
  TCustomObjService* service = engine.ObjService();
  if (service == nullptr) RaiseError("нет сервиса объектов"_cp);
  std::unique_ptr<TState2> state = service->OpenState(true);
  engine.PrepareContext(SessionContext());
  TState2* opened = state.get();
  // The block takes the state over (and frees it when it refuses it).
  context_->PushBlock(std::move(state));
  // The context tells the number of the state it reads, as a read context does.
  context_->SetStateNumber(opened->GetDBVersion());
  readState_ = opened;
}

TSessionContextImpl& TSCSeance::SessionContext() {
  if (!context_) context_ = std::make_unique<TSessionContextImpl>(UserAddr, ClientNumber, false);
  return *context_;
}

void TSCSeance::Leave() {
  if (level_ == 0) RaiseError("Ошибка счетчика"_cp);
  --level_;
  if (level_ > 0) return;
  std::exception_ptr failure;
  {
    TSessionContext* previous = CurrentSessionContext();
    SetCurrentSessionContext(context_.get());
    TScopeExit restore([previous] { SetCurrentSessionContext(previous); });
    try {
      context_->CloseBlock(true);
    } catch (...) {
      failure = std::current_exception();
    }
    // A block whose pending actions failed is still open: dropped without them, so the
    // state goes and the next Enter opens afresh.
    if (context_->HasBlock()) {
      try {
        context_->CloseBlock(false);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  readState_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

void TSCSeance::PushContext() {
  if (pushCount_ == 0) {
    pushed_.push_back(CurrentSessionContext());
    SetCurrentSessionContext(context_.get());
  }
  ++pushCount_;
}

void TSCSeance::PopContext() {
  if (pushCount_ == 0) RaiseError("Ошибка счетчика"_cp);
  --pushCount_;
  if (pushCount_ > 0) return;
  TSessionContext* previous = pushed_.back();
  pushed_.pop_back();
  TScopeExit restore([previous] { SetCurrentSessionContext(previous); });
  if (context_ && context_->HasBlock()) context_->SetCurrentObject(nullptr);
}

}  // namespace zn
