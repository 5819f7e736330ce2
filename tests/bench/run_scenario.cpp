// Runs one whole scenario on the simulated Windows, for the instruction
// counts of tools/benchmark.py (callgrind, the `profile` preset):
//
//   kivo_run_scenario upgrade   both runs of a quiet upgrade of an earlier
//                               Direct release, the restart between them
//   kivo_run_scenario install   a quiet first installation
//
// The machines are the fault sweep's (tests/unit/WholeRunMachines.h). Every
// run goes through kivo::RunProgram, so callgrind can count the runs alone
// with --toggle-collect. Exit code 0 only when each run ended as it should,
// so that no figure is ever of a broken run.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/RunFlow.h"
#include "core/Footprint.h"
#include "platform/sim/SimPlatform.h"
#include "tests/unit/WholeRunMachines.h"

namespace {

using namespace kivo;


// One quiet run; false (with a line on stderr) unless it ended with 0 after
// one program start and one restart request.
bool QuietRun(sim::SimPlatform& platform, const char* name) {
    const std::size_t launches = platform.launches.size();
    const int restarts = platform.restartRequests;
    const int exitCode = RunProgram(platform, {std::u16string(test::wholeRunProgramPath), u"/Q"});
    const bool sound = exitCode == 0 && platform.launches.size() == launches + 1 &&
                       platform.restartRequests == restarts + 1;
    if (!sound) {
        std::fprintf(stderr, "%s: exit code %d, %zu program starts, %d restart requests\n", name, exitCode,
                     platform.launches.size() - launches, platform.restartRequests - restarts);
    }
    return sound;
}

bool Upgrade() {
    sim::SimPlatform platform;
    test::PrepareEarlierDirectRelease(platform);
    sim::ProcessScript uninstaller;
    uninstaller.onRun = [&platform] {
        platform.DeleteRegistryTree(RegistryRoot::LocalMachine, RegistryView::Bits32,
                                    test::EarlierReleaseEntryPath());
    };
    platform.processScripts = {uninstaller};
    if (!QuietRun(platform, "upgrade, first run")) return false;
    // The restart; Windows deletes the RunOnce value before it runs its command.
    platform.SimulateRestart();
    platform.DeleteRegistryTree(RegistryRoot::CurrentUser, RegistryView::Bits32, runOnceKeyPath);
    platform.CreateRegistryKey(RegistryRoot::CurrentUser, RegistryView::Bits32, runOnceKeyPath);
    return QuietRun(platform, "upgrade, second run");
}

bool Install() {
    sim::SimPlatform platform;
    test::PrepareFirstInstallation(platform);
    return QuietRun(platform, "first installation");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view scenario = argc == 2 ? argv[1] : "";
    if (scenario == "upgrade") return Upgrade() ? 0 : 1;
    if (scenario == "install") return Install() ? 0 : 1;
    std::fprintf(stderr, "usage: kivo_run_scenario upgrade|install\n");
    return 2;
}
