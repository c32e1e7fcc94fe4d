// The MAIL unit: SENDMAIL writes a letter's recipient, subject and text into
// "mailtext.txt" in this user's private temporary folder and opens the file with the
// program the desktop associates with it, so that the user passes the letter on by hand.
// Nothing is sent. The file is replaced whole by a rename, so a link planted under its
// name is replaced and never followed, and a failed write leaves the older letter.
#pragma once

#include <memory>
#include <string>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

inline constexpr std::string_view kMailLogChannel = "FunctionUnitMail";

class TFuncUnitMail : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitMail, TFuncUnitCustom)

 public:
  TFuncUnitMail() : TFuncUnitCustom("MAIL") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitMail();

// The letter's file.
std::string MailTextFileName();

// Start-up: the log channel and the unit's slot in the root context.
void RegisterFunctionUnitMail();
void UnregisterFunctionUnitMail();

}  // namespace zn
