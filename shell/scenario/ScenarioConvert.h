// The scenario conversion that every client session opening runs before the access
// object opens the form configurations: it brings whatever older form storage it finds
// into the current form store (objectmodel/access/omFormConf.h), lifts every
// configuration to version 3 through the two corrections, and saves the convert map.
//
// Configuration versions move only forward: 0 the old layout (no version stored), 1
// converted, 2 after correction #2, 3 current. Old data are never deleted: the old
// registry store stays in the virtual registry, an old "*.stg" file is kept as ".old"
// and a loose form file with ".old" appended (a taken ".old" name gives the first free
// "<name>_<n>.old").
//
// The sources, in this order:
// - the old registry store (FormResMan_old.h) under "Scenario" (designer) or
//   "ScenarioUser", converted only when the store file does not exist and the old
//   scenario file ("Scenario.znr" / "ScenarioUser.znr" in the start folder) does;
// - old "*.stg" files of the forms folder, those whose first configuration has no
//   version: each is converted into a new "<name>.tmp" store that then takes its name;
// - loose form files "<UID>.fr" of the forms folder, imported into the first
//   configuration of "extforms.stg".
// Form slots become GUIDs through the convert map (ScenarioConvertMap.h). Old form
// addresses inside resources become form addresses by GUID; those that cannot be
// converted are cleared and logged on "ScenarioConvert1".
#pragma once

namespace zn {

class TDeclaration;

// One run with the metadata in force (GetCurrentDeclaration). The designer flag is set
// for the designer's user kind and chooses the designer's set of files. Whatever the
// conversion of the old registry store or of an old "*.stg" file, or a correction,
// raises passes on; the store is closed in every case. A failure of the old registry
// store's conversion deletes the store file, so that the next run converts again; one
// of an old "*.stg" file deletes its ".tmp" and leaves the files converted before it
// converted; one of the loose files ends their import (logged) and the run goes on.
void ConvertScenario(bool designer);
// The same over the given metadata.
void ConvertScenario(bool designer, TDeclaration* declaration);

// Start-up of the unit: the log channel "ScenarioConvert1".
void RegisterScenarioConvert();
void UnregisterScenarioConvert();

}  // namespace zn
