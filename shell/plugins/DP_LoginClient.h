// The login's client half (placeholder until filled).
#pragma once

#include <memory>

#include "foundation/Signals.h"
#include "shell/login/DP_Login.h"

namespace zn {

class TLoginClient : public TLoginClientHalf {
 public:
  explicit TLoginClient(TAppLoginPlugin& plugin);
  ~TLoginClient() override;
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;
  // Fired with a pointer to the login's cancel flag once a server accepted the user.
  TSignal& PostAuthorization() const { return *postAuthorization_; }

 private:
  TAppLoginPlugin& plugin_;
  std::unique_ptr<TSignal> postAuthorization_;
};

}  // namespace zn
