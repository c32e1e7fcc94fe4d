/*
 * Splits one gateway query into the parser's public fields during construction. The first keyword
 * chooses the branch, and every branch reads its operands left to right from one shared scanner,
 * so the order of the reads is the grammar. A text with no known first keyword leaves Kind at
 * qkNone.
 */
#include "foundation/SqlQueryParser.h"

#include "foundation/Scaner.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

TZnSqlQueryParser::TZnSqlQueryParser(std::string_view queryText) : QueryText(queryText) {
  if (QueryText.empty()) return;
  TZnParser p(QueryText);
  p.Accept("/");
  if (p.Accept("SELECT")) {
    // Held locally until FROM or IDL is found: without either, the query stays qkNone and
    // FieldList stays empty.
    std::string fields = p.ReadUntil({"FROM", "IDL"});
    if (p.Accept("FROM")) {
      Kind = qkSelectFrom;
    } else if (p.Accept("IDL")) {
      Kind = qkSelectIdl;
    } else {
      return;
    }
    FieldList = fields;
    Source = p.ReadRest();
  } else if (p.Accept("OBJECT")) {
    ObjectID = StrToInt(p.ReadRest());
    Kind = qkObject;
  } else if (p.Accept("CREATE")) {
    CreateTypeID = StrToInt(p.ReadRest());
    Kind = qkCreate;
  } else if (p.Accept("DELETE")) {
    DeleteID = StrToInt(p.ReadRest());
    Kind = qkDelete;
  } else if (p.Accept("MODIFY")) {
    ModifyObjectID = StrToInt(p.ReadUntil({"ATTR"}));
    p.Accept("ATTR");
    ModifyAttrID = StrToInt(p.ReadUntil({"ELEM", "VALUE"}));
    // Without ELEM the element stays 0, the same as an explicit ELEM 0.
    if (p.Accept("ELEM")) ModifyElement = StrToInt(p.ReadUntil({"VALUE"}));
    p.Accept("VALUE");
    ModifyValue = p.ReadRest();
    Kind = qkModify;
  } else if (p.Accept("TYPE")) {
    TypeID = StrToInt(p.ReadRest());
    Kind = qkType;
  } else if (p.Accept("IMAGE")) {
    ImageName = p.ReadRest();
    Kind = qkImage;
  }
}

bool TZnSqlQueryParser::IsModifying() const {
  return Kind == qkCreate || Kind == qkDelete || Kind == qkModify;
}

}  // namespace zn
