/*
 * Loads, clears and writes back the upgrade-info key that an upgrade's first run leaves for the
 * install road. LoadStoredSettings fills one StoredSettings at the start. ClearStoredSettings
 * deletes the key once the package has started. RestoreStoredSettings and WriteBackStoredSettings
 * write back only the values that the load found, so they write nothing unless the load ran first.
 */
#include "install/StoredSettings.h"

#include <string>

namespace kivo {

StageOutcome LoadStoredSettings(CKivoServerInstallApp& app, StoredSettings& stored) {
    LoadDetails details;
    stored.loaded = stored.record.Load(app, details);
    // An absent key (FileNotFound) means nothing was stored, and the road goes on with the
    // record's defaults. Any other failed load stops the road.
    if (!stored.loaded && details.error != winerror::FileNotFound) {
        // A partial key has had its missing values logged by the load.
        if (!details.partial) app.log.Printf(u"Read upgrade info failed(%d)\n", static_cast<int>(details.error));
        return RoadStop{.said = {Message::StoredSettingsUnreadable, {std::u16string(releaseLabel)}}};
    }
    if (stored.loaded) {
        stored.values = details.found;
        if (details.serverTypeFound) stored.serverType = stored.record.serverType;
    }
    return goOn;
}

bool ClearStoredSettings(CKivoServerInstallApp& app) {
    // This returns true only on Success. On any other result the key may still be there, and the
    // caller records that the settings were not cleared.
    const WinError cleared = DeleteUpgradeInfo(app.platform);
    if (cleared == winerror::Success) {
        app.log.Printf(u"Clear upgrade info.\n");
        return true;
    }
    app.log.Printf(u"Clear upgrade info failed(%d)\n", static_cast<int>(cleared));
    return false;
}

namespace {

// Writes the loaded values; a failure is logged and takes back what it wrote.
bool WriteLoadedValues(CKivoServerInstallApp& app, const StoredSettings& stored) {
    const WinError written = stored.record.WriteValues(app.platform, stored.values);
    if (written == winerror::Success) return true;
    app.log.Printf(u"Restore upgrade info failed(%d)\n", static_cast<int>(written));
    (void)DeleteUpgradeInfoOrLog(app);
    return false;
}

}  // namespace

void RestoreStoredSettings(CKivoServerInstallApp& app, const StoredSettings& stored) {
    // An empty list means nothing was loaded, so no key is created.
    if (stored.values.empty()) return;
    if (!WriteLoadedValues(app, stored)) {
        app.Say(Message::StoredSettingsNotRestored);
        return;
    }
    app.log.Printf(u"Restore upgrade info.\n");
    stored.record.LogReadBack(app);
}

void WriteBackStoredSettings(CKivoServerInstallApp& app, const StoredSettings& stored) {
    if (stored.values.empty() || !WriteLoadedValues(app, stored)) return;
    app.log.Printf(u"Restore upgrade info for a restart during the wait\n");
}

}  // namespace kivo
