// The transaction browser's server half: it answers the client half's questions about
// the committed transactions of the store, one readable line per data action.
//
// Requests of the channel "TransactBrowserCl" to "TransactBrowserSrv" (children from 1):
//   1  ()                       -> 1 INT the number of the last committed transaction
//   2  1 INT number, 2 BOOL detailed (absent: false)
//                               -> 1 a node of lines, each 1 FLOAT time (precision -1),
//                                  2 STR user, 3 STR text; nothing when no transaction of
//                                  that number can be loaded
// Any other request gets an empty reply.
//
// Who may ask: the journal holds every change of every user, so commands 1 and 2 are
// answered only to a session of a designer or an administrator, or of the user named
// "administrator" in any case; any other session gets the error "Нет прав на просмотр
// транзакций". Values of the user class's password attribute are shown as "***".
//
// A transaction is read inside a modify scope of the engine that is always rolled back,
// so reading is serialised with commits and changes nothing. A position cache (one
// struct value and the address it stands at) lives only while one transaction is being
// turned into text. Unknown or unreadable actions never stop a listing: they give the
// lines "<err 1>", "<err 2>", "Error: <class>", or the parts "<err>" and "<error>".
//
// Runs on the thread of the requesting connection (the main thread in local mode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TAtomDataAddr;
class TCustomTransactionAction;
class TServerSession;
class TStructValImpl;
class TTransaction;
class TTransactionEngineImpl;

inline constexpr std::string_view kTransactClientChannel = "TransactBrowserCl";
inline constexpr std::string_view kTransactServerChannel = "TransactBrowserSrv";
enum : int32_t { kTbLastNumber = 1, kTbRows = 2 };

// The rule of both halves: designers (2) and administrators (3) by the login kind, or the
// user whose name in lower case is "administrator".
bool MayBrowseTransactions(int32_t userKind, std::string_view userName);

// Turns the actions of one stored transaction into lines of text. Runs on the engine's
// session context of the calling thread, inside a transaction the caller opened.
class TTransactTextMaker {
 public:
  explicit TTransactTextMaker(bool detailed);
  ~TTransactTextMaker();
  TTransactTextMaker(const TTransactTextMaker&) = delete;
  TTransactTextMaker& operator=(const TTransactTextMaker&) = delete;

  // One line per action of the main list that gives a text.
  std::vector<std::string> Lines(const TTransaction& record);
  std::string Detailed(const TCustomTransactionAction& action, const TAtomDataAddr* current);
  std::string Brief(const TCustomTransactionAction& action, const TAtomDataAddr* current);

 private:
  // The cached struct value, positioned at the address.
  TStructValImpl& Position(const TAtomDataAddr& address);
  // "Attr=..., Type=..., Name=..., IDO=..." parts of the attribute lines; with value the
  // Set line's value text is made too.
  struct TAttrParts {
    std::string Attr, Type, Name, Ido, Value;
  };
  TAttrParts AttrParts(const TAtomDataAddr& address, const class TAtomCustomPath& path,
                       const std::vector<uint8_t>* value);
  std::string TypeName(int32_t idt) const;

  bool detailed_;
  std::unique_ptr<TStructValImpl> cached_;
  std::unique_ptr<TAtomDataAddr> cachedAddr_;
};

class TTransactBrowserSrvPlugin : public TCoreNetworkServerPlugin {
  ZN_CLASS(TTransactBrowserSrvPlugin, TCoreNetworkServerPlugin)

 public:
  TTransactBrowserSrvPlugin();

  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;

  // The lines of transaction number as a new node (nil when it cannot be loaded).
  PCell BuildRows(TTransactionEngineImpl& engine, int32_t number, bool detailed);

 private:
  // The session the requests come from; nil when there is none.
  TServerSession* ServingSession() const;
  void CheckAllowed() const;
};

// The unit's start-up: the plug-in class in the plug-in registry (once).
void RegisterTransactBrowserSrv();

}  // namespace zn
