"""The earlier release that tools/demo.py and tools/guide_logs.py upgrade, and
the second run that Windows would start after the restart. Import after
kivo_e2e's environment is set."""

import kivo_e2e as e2e

RUN_ONCE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
UPGRADE_INFO = r"HKCU\Software\Halvorn\Kivo\qdalUpgrade"
SETTINGS_KEY = r"HKLM\Software\Halvorn\KIVO\kivo"


def install_earlier_direct_release(prefix):
    """Seeds V01L10 Direct in the 32-bit view, with a few non-default settings and
    our stand-in uninstaller; returns its product code."""
    code = e2e.product_code("V01L10", "Direct")
    release_key = e2e.UNINSTALL_KEY + "\\" + code
    uninstaller = prefix.helper("stand_in_uninstaller.exe")
    prefix.registry(
        ("set-sz", 32, release_key, "DisplayName", "ZOLK Remote Desktop Server V01L10"),
        ("set-sz", 32, release_key, "DisplayVersion", "1.10.0"),
        ("set-sz", 32, release_key, "InstallLocation", r"C:\Program Files (x86)\KIVO\Server"),
        ("set-sz", 32, release_key, "UninstallString",
         f"{uninstaller} --delete-key {release_key} --view 32 /X{code}"),
        ("set-dword", 32, SETTINGS_KEY, "GUILang", 1041),
        ("set-dword", 32, SETTINGS_KEY, "ClipboardLinkDisable", 1),
        ("set-dword", 32, SETTINGS_KEY, "UpdateWeek", 3),
        ("set-dword", 32, SETTINGS_KEY, "UpdateTime", 2))
    return code


def take_second_run_command(prefix):
    """The command the first run registered, removed from RunOnce as Windows
    removes a RunOnce value before it runs its command."""
    stored = prefix.dump_key(32, RUN_ONCE) or {}
    if "qdalUpgrade" not in stored:
        raise SystemExit("no second-run command was stored")
    prefix.registry(("delete-value", 32, RUN_ONCE, "qdalUpgrade"))
    return stored["qdalUpgrade"][1].decode("utf-16-le").rstrip("\0")
