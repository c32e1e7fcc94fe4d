// The Stallgate configuration's imports: texts taken from a market's spreadsheets (one
// record per line, fields separated by ";" or "#") fill its tenants, persons and their
// documents, entrepreneurs, trading places with their categories and sectors, contracts
// and the links between contracts, places, sellers and seller cards.
//
// The numbers below are type ids (IDT) and attribute ids (IDA) of the Stallgate metadata,
// used as they stand; "(a,1)->b" is attribute b of the sub-object held in element 1 of
// attribute a. Keyed lists are list attributes of the super-object searched by a text.
//
// Most imports run in batches: a modify transaction is opened, lines are processed until
// ten of them counted or the text ends, the batch commits and "Импорт: " + the 0-based
// index of its last line + "   из " + the number of lines is written. A line that raises
// writes its message, rolls its batch back and ends the import with the exception;
// earlier batches stay. The photo and the contract imports have frames of their own.
// Every line goes to the channel "StallgateTaskDVAlt".
//
// The building blocks work inside the caller's modify transaction on the thread's
// session context; the objects they create become current. A photo folder with a drive
// letter ("c:\temp\foto") is found through the script drive map, any other as a system
// path; the photo file's number field never leaves that folder (a separator or ".." in
// it counts as a missing file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

class TCustomVal;
class TTransactionEngineImpl;
class TType;

// The type of the IDT in the thread's declaration; a missing one raises.
TType& StallgateType(int32_t idt);
// The IDOs of a list of object references, in list order; none for nil or another node.
std::vector<uint32_t> ListObjectIdos(TCustomVal* list);

// --- Rules ---
// "UL" when the lower-cased name contains "ооо", "зао", "оао" or "муп "; otherwise "IP"
// when either text is given; otherwise "GR".
std::string TenantKind(std::string_view name, std::string_view text21, std::string_view text24);
// A sector letter gives "Сектор " + the letter, the plural category names their
// singular; anything else the empty text.
std::string SectorCategoryName(std::string_view name);
// A sector letter gives "Лоток (палатка) " + the letter, "Лотки (палатки)" "Лоток
// (палатка)", the other known category names themselves; anything else the empty text.
std::string TrayCategoryName(std::string_view name);
// "0" added on the left until the width is reached.
std::string PadLeftZeros(std::string_view text, int32_t width);

// --- Building blocks; each answers the IDO of what it found or made, 0 for nothing ---
// The person of the full name (last, first and patronymic name, split at blanks), found
// in keyed list 31 by the three joined by single blanks or made; then the document text,
// the text of document 13, of (8,1)->5 and of 65 are written when given.
uint32_t EnsurePerson(std::string_view fullName, std::string_view documentText,
                      std::string_view text13, std::string_view text8, std::string_view text65);
uint32_t EnsureEntrepreneur(uint32_t person, std::string_view text);
uint32_t EnsureCitizen(uint32_t person);
uint32_t EnsureLegalEntity(std::string_view name, std::string_view text21,
                           std::string_view text24, std::string_view text8);
uint32_t FindPlace(std::string_view number);
uint32_t EnsurePlace(std::string_view number, std::string_view category, std::string_view sector);
uint32_t PlaceFromText(std::string_view text);
uint32_t NewContract(uint32_t tenant, std::string_view number, std::string_view dateFrom,
                     std::string_view dateTo);
uint32_t ContractFromText(uint32_t tenant, std::string_view text);
uint32_t LinkContractPlace(uint32_t contract, uint32_t place);
uint32_t EnsureSellerOf(uint32_t person, uint32_t tenant);
uint32_t NewSellerCard(uint32_t seller, std::string_view dateText);
uint32_t LinkSellerPlace(uint32_t contract, uint32_t link, uint32_t seller, uint32_t card);

// --- The imports; each opens its own transactions on the engine ---
void StallgateImportTenants(TTransactionEngineImpl& engine, std::string_view text);
void StallgateImportPhotos(TTransactionEngineImpl& engine, std::string_view text,
                           std::string_view folder);
void StallgateImportContracts(TTransactionEngineImpl& engine, std::string_view text);
void StallgateImportPlaces(TTransactionEngineImpl& engine, std::string_view text);
void StallgateImportContracts2(TTransactionEngineImpl& engine, std::string_view text);
void StallgateImportSellers(TTransactionEngineImpl& engine, std::string_view text);

// Installs the imports as the DB script unit's import services, over the process's
// transaction engine; the second removes them.
void RegisterStallgateImports();
void UnregisterStallgateImports();

}  // namespace zn
