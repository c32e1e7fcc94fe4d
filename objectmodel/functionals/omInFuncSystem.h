// Incoming functionals that bring values from outside the object model: a setting of an
// ini file or of the application's merged configuration, the machine's BIOS version, a
// description of the running task and its data, the current user's login, and the user
// and moment of the object's last modification. Each recomputes the whole value.
//
// The ini file name is data, so it is confined: a relative name is read only when,
// normalised, it stays inside the start folder, an absolute (or drive) name only when
// every source of the file parameter is a constant of the metadata. A key whose name
// contains "password" (in any case) is never read, from a file or from the
// configuration, so that no secret is copied into data that clients read. Every refusal
// is logged on the unit's channel and leaves the attribute as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

class TInFunc_IniValue : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_IniValue, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;

  // Whether the relative name, normalised, stays inside the folder it is joined to.
  static bool StaysInside(std::string_view relative);
  // Whether every source of parameter n of the frame's point is a metadata constant
  // (and there is at least one).
  static bool AllSourcesConstant(const TInFrame& frame, int32_t n);
  // Whether the key names a password.
  static bool IsPasswordKey(std::string_view key);

 private:
  // The file's setting for the target attribute; false (nothing read) on a refusal.
  bool ReadFromFile(TInFrame& frame, const std::string& file, const std::string& section,
                    const std::string& key);
  void ReadFromConfig(TInFrame& frame, const std::string& section, const std::string& key);
};

class TInFunc_BIOSInfo : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_BIOSInfo, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

class TInFunc_Info : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Info, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
  // The eight lines, each ending in CR LF.
  static std::string InfoText();
};

class TInFunc_CurrentUserLogin : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_CurrentUserLogin, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

class TInFunc_LastModifyUser : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_LastModifyUser, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // The attribute's type is, or derives from, the declaration's user type.
  bool AcceptsTarget(const TFuncPnt& point) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

class TInFunc_LastModifyEvent : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_LastModifyEvent, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
};

}  // namespace zn
