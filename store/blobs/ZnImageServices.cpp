#include "store/blobs/ZnImageServices.h"

#include <exception>
#include <string>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Where a program without the control set's windows shows what it would show the user.
constexpr std::string_view kControlSetChannel = "ControlSet";

void LogShown(std::string_view kind, std::string_view caption, std::string_view text) {
  std::string line(kind);
  if (!caption.empty()) line += " [" + std::string(caption) + "]";
  line += ": ";
  line += text;
  TSysLog::WriteTo(kControlSetChannel, line);
}

}  // namespace

void TImagePart::SetSourceName(std::string_view) {
  RaiseError("нет реализации"_cp);
}

void TZnImage::Unimplemented() {
  RaiseError("нет реализации"_cp);
}

bool TZnImageServices::AskConfirmation(std::string_view caption, std::string_view question) {
  LogShown("question, answered No", caption, question);
  return false;
}

void TZnImageServices::ShowInfoNotice(std::string_view text, std::string_view caption) {
  LogShown("notice", caption, text);
}

void TZnImageServices::ShowErrorMessage(std::string_view text) {
  LogShown("error", {}, text);
}

std::unique_ptr<TZnImage> LoadNamedImage(std::string_view name) {
  TZnImageServices* services = ImageServices();
  if (services == nullptr || name.empty()) return nullptr;
  // A name that cannot be loaded is the absence of an image, whatever the reason.
  try {
    return services->LoadNamedImage(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool AskConfirmation(std::string_view caption, std::string_view question) {
  if (TZnImageServices* services = ImageServices())
    return services->AskConfirmation(caption, question);
  LogShown("question, answered No", caption, question);
  return false;
}

void ShowInfoNotice(std::string_view text, std::string_view caption) {
  if (TZnImageServices* services = ImageServices()) {
    services->ShowInfoNotice(text, caption);
    return;
  }
  LogShown("notice", caption, text);
}

void ShowErrorMessage(std::string_view text) {
  if (TZnImageServices* services = ImageServices()) {
    services->ShowErrorMessage(text);
    return;
  }
  LogShown("error", {}, text);
}

}  // namespace zn
