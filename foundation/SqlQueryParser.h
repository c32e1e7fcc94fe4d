// The query language of the HTTP query gateway.
//
// The gateway decodes the path of a GET request and hands it here. Keywords are upper
// case and exact, and no blanks are skipped: blanks around keywords belong to the
// neighbouring texts. A text up to a keyword runs to the first place where the keyword
// begins, even inside a word.
//   [/]SELECT fields FROM source      kind 1
//   [/]SELECT fields IDL id-id-...    kind 2
//   [/]OBJECT id                      kind 3
//   [/]CREATE typeid                  kind 4
//   [/]DELETE id                      kind 5
//   [/]MODIFY id ATTR attr [ELEM element] VALUE text    kind 6
//   [/]TYPE typeid                    kind 7
//   [/]IMAGE name                     kind 8
// Identifiers convert with the runtime's integer conversion (leading blanks allowed,
// trailing ones not); a failure ends the constructor with its EConvertError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

enum : uint8_t {
  qkNone = 0,
  qkSelectFrom = 1,
  qkSelectIdl = 2,
  qkObject = 3,
  qkCreate = 4,
  qkDelete = 5,
  qkModify = 6,
  qkType = 7,
  qkImage = 8,
};

class TZnSqlQueryParser {
 public:
  explicit TZnSqlQueryParser(std::string_view queryText);

  // Kinds 4, 5 and 6 change data.
  bool IsModifying() const;

  std::string QueryText;
  uint8_t Kind = qkNone;
  std::string Source;
  std::string FieldList;
  int32_t ObjectID = 0;
  int32_t CreateTypeID = 0;
  int32_t DeleteID = 0;
  int32_t ModifyObjectID = 0;
  int32_t ModifyAttrID = 0;
  int32_t ModifyElement = 0;
  std::string ModifyValue;
  int32_t TypeID = 0;
  std::string ImageName;
};

}  // namespace zn
