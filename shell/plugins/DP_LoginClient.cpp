#include "shell/plugins/DP_LoginClient.h"

namespace zn {

TLoginClient::TLoginClient(TAppLoginPlugin& plugin)
    : plugin_(plugin), postAuthorization_(std::make_unique<TSignal>()) {}
TLoginClient::~TLoginClient() = default;
void TLoginClient::HandleCommand(int32_t, TObjMaker&, TObjMaker*) {}

}  // namespace zn
