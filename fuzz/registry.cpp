// The registry file: a file of outside bytes opened as a registry, every key walked and
// every value read, the space manager checked, then values written, renamed and deleted
// on it. Mount points open a registry file of their own in the private folder (made
// afresh for every input), never a file the input names.
#include <memory>
#include <string>
#include <vector>

#include "foundation/VirtualRegistry.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

namespace {

constexpr int32_t kGrowStep = 512;
std::string gMountPath;

std::unique_ptr<TAbstractRegistry> PrivateMount(TAbstractRegistry& mounting,
                                                std::string_view mountText) {
  if (mountText.substr(0, 4) != "reg\\") return nullptr;
  auto r = std::make_unique<TRegistry>(gMountPath);
  r->MountText = std::string(mountText);
  r->Owner = &mounting;
  r->GrowStep = kGrowStep;
  if (!r->Open()) return nullptr;
  return r;
}

void ReadValue(TRegistry& reg, int32_t h, const std::string& name, uint32_t kind) {
  TRegValueInfo info;
  (void)reg.GetValueInfo(h, name, info);
  const int32_t size = reg.GetDataSize(h, name);
  int32_t number = 0;
  std::string text;
  switch (kind & REG_KIND_MASK) {
    case REG_INTEGER:
      (void)reg.ReadInteger(h, name, number);
      break;
    case REG_TEXT:
      (void)reg.ReadString(h, name, text);
      break;
    case REG_BINARY:
      if (size >= 0 && size <= (1 << 20)) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(size) + 1);
        (void)reg.ReadBuffer(h, name, bytes.data(), size);
        (void)reg.ReadBuffer(h, name, bytes.data(), size / 2);
      }
      break;
    default:
      break;
  }
  if (kind & REG_MOUNT_FLAG) (void)reg.ReadString(h, name, text);
}

// Every entry of the key, its sub-keys `depth` levels down; at most `budget` entries.
void Walk(TRegistry& reg, int32_t h, int depth, int& budget) {
  TRegEnumRec rec{};
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (bool more = reg.EnumFirst(h, rec); more && budget > 0; more = reg.EnumNext(rec)) {
    --budget;
    entries.emplace_back(rec.Name, rec.Kind);
  }
  for (const auto& [name, kind] : entries) {
    ReadValue(reg, h, name, kind);
    if ((kind & REG_KIND_MASK) == REG_KEY && depth > 0 && budget > 0) {
      int32_t sub = reg.OpenKey(h, name);
      if (sub != -1) {
        Walk(reg, sub, depth - 1, budget);
        reg.CloseKey(sub);
      }
    }
  }
}

void Change(TRegistry& reg) {
  int32_t h = reg.CreateKey(0, "fuzz\\key");
  if (h != -1) {
    const uint8_t bytes[] = {8, 0, 0, 6, 1, 0, 0, 0};
    reg.WriteInteger(h, "i", 1);
    reg.WriteString(h, "s", "text");
    reg.WriteBuffer(h, "b", sizeof bytes, bytes);
    reg.RenameValue(h, "s", "t");
    reg.SetValueTag(h, "t", 5);
    reg.DeleteValue(h, "i");
    reg.CreateLink(h, "m", "reg\\mounted");
    int32_t inner = reg.CreateKey(h, "m\\inner");
    if (inner != -1) {
      reg.WriteInteger(inner, "x", 2);
      reg.CloseKey(inner);
    }
    reg.CloseKey(h);
  }
  // The first entry of the root goes, with everything below it.
  TRegEnumRec rec{};
  if (reg.EnumFirst(0, rec)) reg.DeleteValue(0, std::string(rec.Name));
  reg.DeleteValue(0, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  UnregisterMountFactory(&FileRegistryFactory);
  RegisterMountFactory(&PrivateMount);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string path = fuzz::WriteInput(data, size, "input.znr");
  gMountPath = fuzz::WriteInput(nullptr, 0, "mounted.znr");
  TRegistry reg(path);
  reg.GrowStep = kGrowStep;
  if (!reg.Open()) return 0;
  int budget = 4096;
  Walk(reg, 0, 16, budget);
  TRegStatistics stat;
  reg.GetStatistics(stat);
  (void)reg.Check();
  Change(reg);
  (void)reg.Check();
  reg.Flush();
  reg.Close();
  return 0;
}
