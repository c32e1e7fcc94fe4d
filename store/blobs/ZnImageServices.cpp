#include "store/blobs/ZnImageServices.h"

#include <deque>
#include <exception>
#include <mutex>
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

std::mutex gPromptsLock;
// Guarded by gPromptsLock:
std::deque<bool> gScriptedAnswers;
std::deque<TShownPrompt> gShownPrompts;

// Takes gPromptsLock itself, so a caller must not hold it: std::mutex is not recursive. Trimming
// at the front after the append keeps the newest entries; the 1001st prompt drops the first.
void Record(TShownPrompt prompt) {
  std::lock_guard guard(gPromptsLock);
  gShownPrompts.push_back(std::move(prompt));
  while (gShownPrompts.size() > kMaxShownPrompts) gShownPrompts.pop_front();
}

// The inner block releases the lock before Record, which locks the same mutex again. An answer is
// used up when taken: with true, false scripted, the first question gets Yes, the second No, and
// the third No because the queue is empty.
bool StandInQuestion(std::string_view caption, std::string_view question) {
  bool answer = false;
  {
    std::lock_guard guard(gPromptsLock);
    if (!gScriptedAnswers.empty()) {
      answer = gScriptedAnswers.front();
      gScriptedAnswers.pop_front();
    }
  }
  LogShown(answer ? "question, answered Yes" : "question, answered No", caption, question);
  Record({TShownPrompt::pkQuestion, std::string(caption), std::string(question), answer});
  return answer;
}

void StandInNotice(std::string_view text, std::string_view caption) {
  LogShown("notice", caption, text);
  Record({TShownPrompt::pkNotice, std::string(caption), std::string(text), false});
}

void StandInErrorNotice(std::string_view text, std::string_view caption) {
  LogShown("error notice", caption, text);
  Record({TShownPrompt::pkErrorNotice, std::string(caption), std::string(text), false});
}

void StandInError(std::string_view text) {
  LogShown("error", {}, text);
  Record({TShownPrompt::pkError, {}, std::string(text), false});
}

}  // namespace

void ScriptPromptAnswers(std::initializer_list<bool> answers) {
  std::lock_guard guard(gPromptsLock);
  gScriptedAnswers.insert(gScriptedAnswers.end(), answers.begin(), answers.end());
}

std::vector<TShownPrompt> ShownPrompts() {
  std::lock_guard guard(gPromptsLock);
  return {gShownPrompts.begin(), gShownPrompts.end()};
}

void ResetPrompts() {
  std::lock_guard guard(gPromptsLock);
  gScriptedAnswers.clear();
  gShownPrompts.clear();
}

bool IZnImageServices::AskConfirmation(std::string_view caption, std::string_view question) {
  return StandInQuestion(caption, question);
}

void IZnImageServices::ShowInfoNotice(std::string_view text, std::string_view caption) {
  StandInNotice(text, caption);
}

void IZnImageServices::ShowErrorNotice(std::string_view text, std::string_view caption) {
  StandInErrorNotice(text, caption);
}

void IZnImageServices::ShowErrorMessage(std::string_view text) { StandInError(text); }

bool AskConfirmationWithoutWindow(std::string_view caption, std::string_view question) {
  return StandInQuestion(caption, question);
}

void ShowInfoNoticeWithoutWindow(std::string_view text, std::string_view caption) {
  StandInNotice(text, caption);
}

std::unique_ptr<IZnImage> LoadNamedImage(std::string_view name) {
  IZnImageServices* services = ImageServices();
  // Callers get the same nullptr for no services, an empty name and a failed load, so one test
  // covers them.
  if (services == nullptr || name.empty()) return nullptr;
  // A name that cannot be loaded is the absence of an image, whatever the reason.
  try {
    return services->LoadNamedImage(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool AskConfirmation(std::string_view caption, std::string_view question) {
  if (IZnImageServices* services = ImageServices())
    return services->AskConfirmation(caption, question);
  return StandInQuestion(caption, question);
}

void ShowInfoNotice(std::string_view text, std::string_view caption) {
  if (IZnImageServices* services = ImageServices()) {
    services->ShowInfoNotice(text, caption);
    return;
  }
  StandInNotice(text, caption);
}

void ShowErrorNotice(std::string_view text, std::string_view caption) {
  if (IZnImageServices* services = ImageServices()) {
    services->ShowErrorNotice(text, caption);
    return;
  }
  StandInErrorNotice(text, caption);
}

void ShowErrorMessage(std::string_view text) {
  if (IZnImageServices* services = ImageServices()) {
    services->ShowErrorMessage(text);
    return;
  }
  StandInError(text);
}

}  // namespace zn
