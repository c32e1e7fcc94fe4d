// The queries of the HTTP query gateway (ZnWebServer.h): the decoded request path read by
// the query parser (foundation/SqlQueryParser.h) and answered as one XML document.
//
// RunWebQuery opens a modify transaction for CREATE, DELETE and MODIFY and a read
// transaction for every other kind, on the calling thread and without a user; the
// handler of the kind fills the document; success commits (or ends the read) and a
// failure rolls back (or ends the read) and answers the single line "error". Objects and
// types that are no user class, or are one of the service classes that the declaration
// binds by GUID (the users, the local variables, the internal data and the classes of
// other builds), are answered "access denied".
//
// The document is built in UTF-8 and given back in CP1251; it declares the encoding
// "windows-1251". Its document element is the first element a handler adds.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/SysLog.h"

namespace zn {

class TType;
class TTypes;

// The gateway's channel (opened by RegisterWebServer), and the channel of picture load
// failures.
extern constinit TUnitLog gWebServerLog;
extern constinit TUnitLog gWebImageLog;

// Hooks that tests use to watch the gateway: Lock gets +1 when a query has taken the
// gateway's lock and -1 before it leaves it; Transaction gets +1 when a query's
// transaction is open and -1 before it ends.
struct TWebQueryHooks {
  std::function<void(int)> Lock;
  std::function<void(int)> Transaction;
};
void SetWebQueryHooks(TWebQueryHooks hooks);
const TWebQueryHooks& WebQueryHooks();

// The body of the reply to the decoded query: the document's text followed by "\r\n",
// or "error\r\n" when the handler failed.
std::string RunWebQuery(std::string_view queryText);

// The type is a user class and none of the service classes.
bool IsWebTypeAccessible(const TTypes& types, const TType* type);

}  // namespace zn
