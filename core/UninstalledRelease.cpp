/*
 * Keeps the uninstall record as one string value in the launcher's key under HKLM, always in the
 * 32-bit registry view. RecordUninstallStart creates the key and writes the product code,
 * ForgetUninstall deletes the value, and UninstallAlreadyStarted reads it back and compares it
 * with a product code. AllowAnotherUninstallCommand builds the reg command that deletes that same
 * value in that same view.
 */
#include "core/UninstalledRelease.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/Footprint.h"
#include "platform/RegistryValues.h"

namespace kivo {

namespace {

constexpr auto root = RegistryRoot::LocalMachine;
constexpr auto view = RegistryView::Bits32;

// A product code is a GUID in braces; a value much longer than that is no
// code of ours.
constexpr std::uint32_t longestRecordBytes = 256 * sizeof(char16_t);

// Product codes are hexadecimal GUIDs, which Windows Installer writes in upper
// case; a tool or an administrator may not.
bool SameProductCode(std::u16string_view a, std::u16string_view b) {
    // Only ASCII a to z are folded, which covers hex digits; any other character must match
    // exactly, and strings of different lengths never match.
    const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    return std::ranges::equal(a, b, [&fold](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

}  // namespace

WinError RecordUninstallStart(CKivoServerInstallApp& app, std::u16string_view productCode) {
    std::unique_ptr<RegistryKey> key;
    // A key that cannot be created or opened is returned before any write is tried.
    if (const WinError created = app.platform.CreateKey(root, launcherKeyPath, view, key); created != winerror::Success) {
        return created;
    }
    return SetStringValue(*key, uninstalledProductCodeValueName, productCode);
}

void ForgetUninstall(CKivoServerInstallApp& app) {
    std::unique_ptr<RegistryKey> key;
    WinError error = app.platform.OpenKey(root, launcherKeyPath, view, RegistryAccess::Write, key);
    // A missing key and a missing value both end as FileNotFound, which is not logged because
    // there is nothing to forget.
    if (error == winerror::Success) error = key->DeleteValue(uninstalledProductCodeValueName);
    if (error != winerror::Success && error != winerror::FileNotFound) {
        app.log.Printf(u"Clear uninstalled product code failed(%d)\n", static_cast<int>(error));
    }
}

bool UninstallAlreadyStarted(CKivoServerInstallApp& app, std::u16string_view productCode) {
    std::unique_ptr<RegistryKey> key;
    const WinError opened = app.platform.OpenKey(root, launcherKeyPath, view, RegistryAccess::Read, key);
    // No key means no uninstall was ever recorded.
    if (opened == winerror::FileNotFound) return false;
    if (opened != winerror::Success) {
        // The record may be there: uninstalling on a guess could loop.
        app.log.Printf(u"Read uninstalled product code failed(%d)\n", static_cast<int>(opened));
        return true;
    }
    std::array<std::uint8_t, longestRecordBytes> buffer{};
    // size enters as the buffer's capacity and is passed on at 249 as the length of what was read.
    std::uint32_t size = longestRecordBytes;
    RegistryType type = RegistryType::None;
    const WinError queried = key->QueryValue(uninstalledProductCodeValueName, buffer.data(), size, &type);
    if (queried == winerror::FileNotFound) return false;
    if (queried != winerror::Success) {
        app.log.Printf(u"Read uninstalled product code failed(%d)\n", static_cast<int>(queried));
        return true;
    }
    // Any type other than a string stops the upgrade rather than being read as text.
    if (type != RegistryType::String) {
        app.log.Printf(u"Uninstalled product code is not a REG_SZ (type %d)\n", static_cast<int>(type));
        return true;
    }
    // A record that names another product code lets this one be uninstalled; that record stays
    // until it is deleted or overwritten by RecordUninstallStart.
    if (!SameProductCode(TextFromRegistryBytes(buffer.data(), size), productCode)) return false;
    app.log.Printf(u"Still installed after a reported uninstall\n");
    return true;
}

std::u16string AllowAnotherUninstallCommand() {
    // Builds reg delete "HKLM\<key path>" /v <value name> /reg:32 /f: /reg:32 selects the 32-bit
    // view the code writes to, and /f skips the prompt.
    return u"reg delete \"HKLM\\" + std::u16string(launcherKeyPath) + u"\" /v " +
           std::u16string(uninstalledProductCodeValueName) + u" /reg:32 /f";
}

}  // namespace kivo
