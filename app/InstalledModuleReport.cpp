/*
 * Writes an installed module's settings to the run log through LogPrintf, one labelled line per
 * field in a fixed order, and only reads the module. Settings stored as Disable flags print ON
 * when their value is zero, while Enable-style flags print ON when non-zero. Numbers print as
 * given, and the GUI language prints in hexadecimal.
 */
#include "app/InstalledModuleReport.h"

#include "app/RunLog.h"
#include "detect/InstalledModule.h"

namespace kivo {
namespace {

// A Disable setting reads "ON" when the feature is on, that is when it is 0.
std::u16string_view OnWhenZero(std::int32_t disable) { return disable != 0 ? u"OFF" : u"ON"; }
// Any non-zero value reads ON, not only 1: an enable value of 2 prints ON.
std::u16string_view OnWhenSet(std::int32_t enable) { return enable != 0 ? u"ON" : u"OFF"; }

}  // namespace

void WriteInstalledModuleReport(const CInstalledModule& module) {
    LogPrintf(u"Installed Module:\n");
    LogPrintf(u"  ProductCode   : %s\n", module.productCode);
    LogPrintf(u"  Type          : %s %s\n", module.versionLabel, module.typeName);
    LogPrintf(u"  DispVersion   : %s\n", module.displayVersion);
    LogPrintf(u"  Location      : %s\n", module.installLocation);
    // In hexadecimal, the Japanese language 1041 shows as 0x411 and English 1033 as 0x409.
    LogPrintf(u"  GuiLang       : 0x%x\n", module.guiLang);
    LogPrintf(u"  ClipBoard     : %s\n", OnWhenZero(module.clipboardLinkDisable));
    LogPrintf(u"  LocalUse      : %s\n", OnWhenZero(module.localUseDisable));
    LogPrintf(u"  BlackOut      : %s\n", OnWhenZero(module.blackOutDisable));
    LogPrintf(u"  Collaboration : %s\n", OnWhenZero(module.collaborationDisable));
    LogPrintf(u"  RemotePrint   : %s\n", OnWhenZero(module.remotePrintDisable));
    LogPrintf(u"  VirtualAudio  : %s\n", OnWhenZero(module.virtualAudioDisable));
    LogPrintf(u"  USBRedirect   : %s\n", OnWhenSet(module.usbRedirectEnable));
    LogPrintf(u"  SimpleSignOn  : %s\n", OnWhenSet(module.simpleSignOn));
    LogPrintf(u"  SmartCard     : %s\n", OnWhenSet(module.smartCardEnable));
    LogPrintf(u"  UpdateMode    : %d\n", module.updateMode);
    LogPrintf(u"  UpdateUrl     : %s\n", module.autoUpdateServer);
    LogPrintf(u"  UpdateWeek    : %d\n", module.updateWeek);
    LogPrintf(u"  UpdateTime    : %d\n", module.updateTime);
}

}  // namespace kivo
