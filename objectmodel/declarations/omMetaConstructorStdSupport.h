// What the standard-metadata and upgrade operations of the meta constructor share: the
// GUIDs of the standard types and system entities, and the edit of several properties of
// an existing attribute through a virtual attribute inside the caller's open session.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualMeta.h"

namespace zn::metastd {

// The GUIDs of the 31 standard types, item IDT - 1.
inline constexpr const char* kStandardTypeGUIDs[kStandardTypeCount] = {
    "{1688BD9F-8DC8-437C-B1BD-0200099791E4}", "{DFFA2DF3-C41F-4181-9268-7ED50AB95124}",
    "{02ED9BAB-F188-4852-94CF-C70B91D739E3}", "{5B58851E-5E38-455C-9A0F-58C48AB58809}",
    "{2505092F-A272-4C5D-9306-8324B0BF83F6}", "{6BF539B9-B464-498D-8A66-EDE3856316A5}",
    "{F0A70B35-EB09-4BDF-B864-2D209586F7C2}", "{2374CAB6-151B-4094-9A97-99E45E21F04D}",
    "{D2B2F780-F488-4F4A-A803-68DAA6FF577C}", "{7CAB8149-9D24-4DB3-BA39-4369FFEB68D2}",
    "{08F86675-766F-4C93-BCD8-8D767B2684EB}", "{8285A046-BF13-4717-8E5E-00B6EC77A0AB}",
    "{838A5B22-158C-40CB-AE11-28324417FFA6}", "{49C865B9-AC8D-4F45-9212-8958911D012B}",
    "{D6B29136-DE8F-4BC0-9B01-8CA43A29AC43}", "{8F57C065-D08E-4430-8A03-9565B4F58FC4}",
    "{5A55E423-2378-491A-9E99-CE37CECE1F85}", "{B0D1A1A6-E71B-421E-910C-17A060F4C1A3}",
    "{0D56E1AC-60FB-48F6-BBF5-78AFD6C9171C}", "{BA33F572-ACC3-46CF-8247-7F92C6A4BC5F}",
    "{54BA60AA-7B46-4827-B12C-5745307D238D}", "{FAD2BCF0-D305-4C82-B655-044DFBF9F9C3}",
    "{E66D8E7A-83EE-47D9-B2D1-263134C66A2F}", "{9DAFA4DC-D31A-464D-AA70-F4D1C25D5F78}",
    "{CD4DAD24-BE38-4B34-B818-A68613F37B65}", "{14DFA963-FDCE-44D3-B8DA-88BD8E584B5F}",
    "{A2F8B818-E1A2-46D0-89C8-56F6C46B6257}", "{F248A8E5-8F0D-483A-A862-4EFDEB36224E}",
    "{051E5FDA-ACC0-42E2-AFE8-213AEA4B389F}", "{03F540AB-8081-4CD7-939C-A72165A8209F}",
    "{6EE7D22B-F703-44CA-9A4D-8433A0708F38}",
};

// The GUIDs of the system entities.
inline constexpr std::string_view kUserTypeGUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
// The four attributes from here to the configuration are looked up by GUID inside the user type.
// With a changed value the lookup misses an attribute that is already there, and EnsureAttr makes
// a second one beside it.
inline constexpr std::string_view kLoginGUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
inline constexpr std::string_view kPasswordGUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
inline constexpr std::string_view kDesktopsGUID = "{933288D6-9EE0-461A-BBE8-1D90C23799A0}";
inline constexpr std::string_view kConfigurationGUID = "{D7FA64AA-EBA5-4B87-ADB2-1DA267FB03F2}";
// This attribute and the data version belong to the superclass, so their shortcut rows carry owner
// slot -2 instead of the slot of a type.
inline constexpr std::string_view kRecycleBinGUID = "{E8E19616-FE21-442E-A2DD-0387C4F96712}";
inline constexpr std::string_view kDataVersionGUID = "{BA3646FE-DD0F-40BF-B580-F85B9EC5AA4B}";
// A type, searched among all types. When it is not found, the shortcut of the user variables is
// left nil as well, even if that attribute exists.
inline constexpr std::string_view kLocalVarsTypeGUID = "{741162BB-3366-4247-BB31-4A8A34DE6A7C}";
inline constexpr std::string_view kUserVarsGUID = "{27070BF3-5C2C-4D17-ADCC-1812BA9F392A}";
// An attribute of the superclass whose value type is the user type, handed over by the caller
// because its row has value type 0.
inline constexpr std::string_view kCurrentUserGUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
inline constexpr std::string_view kInternalDataTypeGUID = "{378AF85F-127F-438E-B388-60419E7F5BAF}";
// Given to the superclass's last slot right after the settings class is made, so no other
// superclass attribute may be added between the two steps.
inline constexpr std::string_view kInternalDataAttrGUID = "{FDA7BE1A-D91C-4AEC-B652-A935C811064D}";
inline constexpr std::string_view kIdGUID = "{A60C0900-B260-4E8E-8252-A7C1FBE8B91B}";
inline constexpr std::string_view kKeysGUID = "{F6DE3836-DDD4-4333-97D6-C0D31A9D35FB}";
inline constexpr std::string_view kRunNumberGUID = "{29753B7C-779B-4A1D-A108-70B0C7CC926A}";
inline constexpr std::string_view kFirstRunDateGUID = "{C8F12884-0E92-4792-A573-D1249D4DE140}";

// Reads the attribute into a virtual attribute, lets edit change its record, applies it.
template <typename F>
void EditAttr(TMetaConstructor& constructor, int32_t idt, int32_t ida, F&& edit) {
  // The unique_ptr frees the virtual attribute when edit throws; Apply is then not reached.
  std::unique_ptr<TVAttr> v =
      TVAttr::CreateByAddr(&constructor, true, std::make_unique<TAttrAddr>(idt, ida));
  // edit must take the record by reference, since Apply works from this same record.
  edit(*v->Props);
  // One Apply carries all the changes edit made, so related properties change together.
  v->Apply();
}

}  // namespace zn::metastd
