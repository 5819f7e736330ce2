#pragma once
// The simulated machines that whole runs start from: an earlier Direct
// release installed with its own settings, or a first installation. Shared
// by the fault sweep and the instruction-count driver (tests/bench), so both
// measure the same runs. No test framework here.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/Footprint.h"
#include "detect/KnownEditions.h"
#include "platform/sim/SimPlatform.h"
#include "settings/CarriedSettings.h"
#include "settings/InstallationSettings.h"

namespace kivo::test {

inline constexpr std::u16string_view wholeRunProgramPath = u"C:\\setup\\kivo_server_install.exe";
// Where a first run as SYSTEM stages the release: the name that the
// simulated random number generator gives first.
inline const std::u16string stagedReleaseFolder =
    u"C:\\ProgramData\\" + std::u16string(stagedReleaseFolderStem) + u"6e789e6aa1b965f4";

inline const KnownEdition& EarlierDirectEdition() {
    for (const KnownEdition* edition = knownEditions; !edition->productCode.empty(); ++edition) {
        if (edition->versionLabel == u"V01L08" && edition->serverType == ServerType::Direct) return *edition;
    }
    throw std::logic_error("no V01L08 Direct edition");
}

// The earlier release's Uninstall entry, in the 32-bit view.
inline std::u16string EarlierReleaseEntryPath() {
    return std::u16string(uninstallKeyPath) + u"\\" + std::u16string(EarlierDirectEdition().productCode);
}

// How a Windows program begins: the MS-DOS header's "MZ" and a little more,
// so that a package is no empty stand-in.
inline const std::string programFileStart("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16);

// A file at `path` that begins as a Windows program does.
inline void AddProgram(sim::SimPlatform& platform, std::u16string_view path) {
    platform.AddFile(path, programFileStart);
}

inline void AddPackages(sim::SimPlatform& platform, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) AddProgram(platform, u"C:\\setup\\" + std::u16string(name));
}

// Both uninstall views, empty, and the launcher's own file.
inline void PrepareEmptyUninstallViews(sim::SimPlatform& platform) {
    for (const RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        platform.CreateRegistryKey(RegistryRoot::LocalMachine, view, uninstallKeyPath);
    AddProgram(platform, wholeRunProgramPath);
}

// The product's settings key as an installed release writes it, under the
// settings table's value names.
inline void WriteProductSettings(sim::SimPlatform& platform, const InstallationSettings& settings) {
    constexpr auto hklm = RegistryRoot::LocalMachine;
    constexpr auto view32 = RegistryView::Bits32;
    for (const CarriedSetting* row : SettingsIn(SettingPlace::ProductKey)) {
        if (const auto* number = std::get_if<std::int32_t InstallationSettings::*>(&row->installed)) {
            platform.SetRegistryDword(hklm, view32, productSettingsKeyPath, row->productValue,
                                      static_cast<std::uint32_t>(settings.**number));
        } else if (const auto* text = std::get_if<std::u16string InstallationSettings::*>(&row->installed)) {
            platform.SetRegistryString(hklm, view32, productSettingsKeyPath, row->productValue, settings.**text);
        }
    }
}

// The earlier Direct release, its settings none at their defaults (so that
// any one lost shows), and all four packages beside the program.
inline void PrepareEarlierDirectRelease(sim::SimPlatform& platform) {
    constexpr auto hklm = RegistryRoot::LocalMachine;
    constexpr auto view32 = RegistryView::Bits32;
    PrepareEmptyUninstallViews(platform);
    const KnownEdition& edition = EarlierDirectEdition();
    const std::u16string entry = EarlierReleaseEntryPath();
    platform.SetRegistryString(hklm, view32, entry, displayNameValueName,
                               u"KIVO Server " + std::u16string(edition.versionLabel));
    platform.SetRegistryString(hklm, view32, entry, installLocationValueName, u"C:\\Program Files\\Halvorn\\KIVO\\");
    platform.SetRegistryString(hklm, view32, entry, uninstallStringValueName,
                               u"MsiExec.exe /X" + std::u16string(edition.productCode));
    InstallationSettings settings;
    settings.guiLang = 1041;
    settings.clipboardLinkDisable = 1;
    settings.localUseDisable = 1;
    settings.blackOutDisable = 1;
    settings.collaborationDisable = 1;
    settings.remotePrintDisable = 1;
    settings.virtualAudioDisable = 1;
    settings.usbRedirectEnable = 1;
    settings.smartCardEnable = 1;
    settings.simpleSignOn = 1;
    settings.updateMode = 1;
    settings.autoUpdateServer = u"http://update.example.test/kivo";
    settings.updateWeek = 3;
    settings.updateTime = 22;
    WriteProductSettings(platform, settings);
    AddPackages(platform, {u"qdal0111_mg_32.exe", u"qdal0111_mg_64.exe", u"qdal0111_dr_32.exe",
                           u"qdal0111_dr_64.exe"});
}

// Nothing installed; the Direct packages of both bitnesses present.
inline void PrepareFirstInstallation(sim::SimPlatform& platform) {
    PrepareEmptyUninstallViews(platform);
    AddPackages(platform, {u"qdal0111_dr_32.exe", u"qdal0111_dr_64.exe"});
}

}  // namespace kivo::test
