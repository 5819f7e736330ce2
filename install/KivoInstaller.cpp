/*
 * Builds the installer list from the fixed setupPackages table and looks one up by its three
 * flags. A package's full path is the app's program folder followed by its file name. The
 * collection owns each installer through unique_ptr, so a pointer that Find returns stays valid
 * while the collection lives.
 */
#include "install/KivoInstaller.h"

#include "app/KivoServerInstallApp.h"

namespace kivo {

const SetupPackage setupPackages[5] = {
    {u"qdal0111_mg_32.exe", 0, 0, 0},
    {u"qdal0111_mg_64.exe", 0, 1, 0},
    {u"qdal0111_dr_32.exe", 1, 0, 0},
    {u"qdal0111_dr_64.exe", 1, 1, 0},
    {u"", 0, 0, 0},
};

CKivoInstaller::CKivoInstaller(std::u16string_view fileName, std::uint8_t isDirectType, std::uint8_t is64Bit,
                               std::uint8_t isInternal)
    : fileName(fileName), isDirectType(isDirectType), is64Bit(is64Bit), isInternal(isInternal) {}

std::u16string CKivoInstaller::GetFullPath(const CKivoServerInstallApp& app) const {
    // programFolder already ends with a backslash.
    return app.programFolder + fileName;
}

bool CKivoInstaller::Exists(const CKivoServerInstallApp& app) const {
    return app.platform.FileStatusExists(GetFullPath(app));
}

CKivoInstallerCollection::CKivoInstallerCollection() {
    for (const SetupPackage& row : setupPackages) {
        // The empty file name ends the table, so only the rows before it become installers.
        if (row.fileName.empty()) break;
        installers.push_back(
            std::make_unique<CKivoInstaller>(row.fileName, row.isDirectType, row.is64Bit, row.isInternal));
    }
}

// This scans in table order, so if two rows had the same flags the first would win. No row in the
// table sets isInternal, so a call with isInternal 1 returns nullptr.
const CKivoInstaller* CKivoInstallerCollection::Find(std::uint8_t isDirectType, std::uint8_t is64Bit,
                                                     std::uint8_t isInternal) const {
    for (const auto& installer : installers) {
        if (installer->isDirectType == isDirectType && installer->is64Bit == is64Bit &&
            installer->isInternal == isInternal) {
            return installer.get();
        }
    }
    return nullptr;
}

}  // namespace kivo
