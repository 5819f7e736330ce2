/*
 * Reads facts about a file or folder through an open handle: attributes, link count, volume serial
 * number and file index. It then classifies the owner as LocalSystem, Administrators or another
 * account. HasAccessList turns an SDDL string into a descriptor and compares its DACL with the
 * object's, on protection from inheritance and entry by entry. FailureCode turns the last Win32
 * error into a nonzero code.
 */
#include "platform/win32/EntryFacts.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/WideText.h"

namespace kivo::win32 {
namespace {

// "GetSecurityInfo function" (learn.microsoft.com/windows/win32/api/aclapi/
// nf-aclapi-getsecurityinfo): the owner of the object the handle names.
WinError ReadOwner(HANDLE handle, EntryOwner& owner) {
    // ownerSid points into the descriptor's buffer, so it is used only while `descriptor` still
    // owns that buffer.
    PSID ownerSid = nullptr;
    UniqueLocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD read = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &ownerSid, nullptr,
                                         nullptr, nullptr, descriptor.Receive());
    // GetSecurityInfo returns its error directly rather than through GetLastError, so the code is
    // passed on as it is.
    if (read != ERROR_SUCCESS) return read;
    if (ownerSid != nullptr && ::IsWellKnownSid(ownerSid, WinLocalSystemSid)) {
        owner = EntryOwner::LocalSystem;
    } else if (ownerSid != nullptr && ::IsWellKnownSid(ownerSid, WinBuiltinAdministratorsSid)) {
        owner = EntryOwner::Administrators;
    } else {
        // Any other account, and a missing owner, counts as Other.
        owner = EntryOwner::Other;
    }
    return ERROR_SUCCESS;
}

// Whether the descriptor's DACL is protected from inheritance ("P").
bool DaclIsProtected(PSECURITY_DESCRIPTOR descriptor) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // If the control bits cannot be read, the DACL counts as not protected.
    return ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
}

// The same entries in the same order, byte for byte: type, flags, rights
// and account.
bool SameEntries(PACL actual, PACL wanted) {
    // Two null DACLs are equal, while a null DACL and an empty one differ.
    if (actual == nullptr || wanted == nullptr) return actual == wanted;
    if (actual->AceCount != wanted->AceCount) return false;
    for (DWORD at = 0; at < actual->AceCount; ++at) {
        void* mine = nullptr;
        void* theirs = nullptr;
        if (!::GetAce(actual, at, &mine) || !::GetAce(wanted, at, &theirs)) return false;
        const auto size = static_cast<const ACE_HEADER*>(mine)->AceSize;
        // Sizes are compared first, so memcmp never reads past the smaller entry.
        if (size != static_cast<const ACE_HEADER*>(theirs)->AceSize || std::memcmp(mine, theirs, size) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

WinError FailureCode() {
    const DWORD error = ::GetLastError();
    // Must be called straight after the failing call, before anything else can change the last
    // error. A zero is replaced so that callers, which treat 0 as success, still see a failure.
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// "GetFileInformationByHandle function" (learn.microsoft.com/windows/win32/
// api/fileapi/nf-fileapi-getfileinformationbyhandle): attributes, the
// volume's serial number, the number of links and the 64-bit file index,
// which identifies the file on an NTFS volume, where ProgramData must lie
// ("ProgramData", learn.microsoft.com/windows-hardware/customize/desktop/
// unattend/microsoft-windows-shell-setup-folderlocations-programdata).
WinError ReadFacts(HANDLE handle, EntryFacts& facts) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return FailureCode();
    facts.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.links = information.nNumberOfLinks;
    facts.identity.volumeSerial = information.dwVolumeSerialNumber;
    const std::uint64_t index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    facts.identity.fileId = {};
    // The index is stored least significant byte first: 0x0000000100000002 gives the bytes 02 00
    // 00 00 01 00 00 00.
    for (std::size_t at = 0; at < 8; ++at) facts.identity.fileId[at] = static_cast<std::uint8_t>(index >> (8 * at));
    // The owner is read last. If that fails, the error is returned even though `facts` already
    // holds the other fields.
    return ReadOwner(handle, facts.owner);
}

WinError HasAccessList(HANDLE handle, std::u16string_view sddl, bool& same) {
    PACL actual = nullptr;
    UniqueLocalMemory<PSECURITY_DESCRIPTOR> actualDescriptor;
    const DWORD read = ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &actual,
                                         nullptr, actualDescriptor.Receive());
    if (read != ERROR_SUCCESS) return read;
    UniqueLocalMemory<PSECURITY_DESCRIPTOR> wantedDescriptor;
    const std::wstring wantedText = ToWide(sddl);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wantedText.c_str(), SDDL_REVISION_1,
                                                                wantedDescriptor.Receive(), nullptr)) {
        return FailureCode();
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL wanted = nullptr;
    if (!::GetSecurityDescriptorDacl(wantedDescriptor.Get(), &present, &wanted, &defaulted)) return FailureCode();
    // When the SDDL has no DACL part, `present` is false and the object's DACL must be null to
    // match. `same` is written only when every step before it succeeded.
    same = DaclIsProtected(actualDescriptor.Get()) == DaclIsProtected(wantedDescriptor.Get()) &&
           SameEntries(actual, present ? wanted : nullptr);
    return ERROR_SUCCESS;
}

}  // namespace kivo::win32
