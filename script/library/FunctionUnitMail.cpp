/*
 * Holds the unit's single function and its registration. Execute joins the four arguments into one
 * letter, evens out the line ends, writes the text to the file named by MailTextFileName and then
 * tries to open it. A failure up to and including the write reaches the script, while a failed
 * opening goes only to the log. That log channel is opened and closed together with the unit's
 * root slot.
 */
#include "script/library/FunctionUnitMail.h"

#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/FunctionUnitFile.h"

namespace zn {

namespace {

// constinit has the object set up at compile time, so it depends on no order of static
// initialisation; the channel itself opens in RegisterFunctionUnitMail.
constinit TUnitLog gMailLog(kMailLogChannel);

}  // namespace

namespace mail_unit {

class TFD_SendMail : public TLibraryDecl {
  ZN_CLASS(TFD_SendMail, TLibraryDecl)

 public:
  TFD_SendMail() {
    Declare("SENDMAIL", "Отправить электронное письмо."_cp,
            {{"RECEIVERNAME", StringPhys()},
             {"RECEIVERADDR", StringPhys()},
             {"SUBJECT", StringPhys()},
             {"TEXT", StringPhys()}},
            StringPhys());
  }

  TValue* Execute(TContext& context, TParams& params) override {
    CheckClientScriptAllowed(context, "MAIL::SENDMAIL");
    const std::string letter = GetParamAsString(params, context, "RECEIVERNAME") + "\r\n" +
                               GetParamAsString(params, context, "RECEIVERADDR") + "\r\n\r\n" +
                               GetParamAsString(params, context, "SUBJECT") + "\r\n\r\n\r\n" +
                               GetParamAsString(params, context, "TEXT");
    std::string text;
    // Rebuilds the letter line by line so that each line, the last one included, ends in CR LF.
    for (const std::string& line : SplitTextLines(letter)) text += line + "\r\n";
    const std::string path = MailTextFileName();
    // The write stands outside the try, so a letter that could not be written fails the call and
    // nothing is opened.
    WriteFileAtomic(path, text.data(), text.size());
    gMailLog.Write("Текст письма выгружен в файл - "_cp + path);
    try {
      TFileExecuter executer;
      executer.FileName = path;
      executer.Execute();
    } catch (const Exception& e) {
      // The letter is written; without a program to show it the user opens it by hand,
      // so the script is not failed for it.
      gMailLog.Write(e.Message());
    }
    return new TValueAtom(TAtomString::CreateValue(""));
  }
};

}  // namespace mail_unit

std::string MailTextFileName() {
  return PrivateTempDir() + "/mailtext.txt";
}

void TFuncUnitMail::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<mail_unit::TFD_SendMail>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitMail() {
  return std::make_unique<TFuncUnitMail>();
}

void RegisterFunctionUnitMail() {
  gMailLog.Open();
  SetRootUnitSlot(TRootUnitSlot::Mail, &CreateFuncUnitMail);
}

// Reverses the start-up order: the slot is emptied before the log that its function writes to is
// closed.
void UnregisterFunctionUnitMail() {
  SetRootUnitSlot(TRootUnitSlot::Mail, nullptr);
  gMailLog.Close();
}

}  // namespace zn
