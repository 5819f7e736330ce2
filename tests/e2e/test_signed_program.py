"""Signing for release: tools/sign.sh signs the program with a code-signing
certificate given through the environment, the signature verifies against the
certificate's CA, the signed program still runs, and the password never shows."""

import os
import secrets
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from kivo_e2e import PROGRAM_NAME, PrefixTestCase, program_path
from kivo_texts import NO_INSTALLER, NOT_INSTALLED, START

# The release's signing script, which this test checks: CTest names it.
SIGN = Path(os.environ.get("KIVO_E2E_SIGN")
            or Path(__file__).resolve().parents[2] / "tools" / "sign.sh")
NO_INSTALLER_RUN = START + NOT_INSTALLED + NO_INSTALLER


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_throwaway_certificate(folder, password):
    """A CA made for this test and a code-signing certificate it issued, as PKCS#12."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
            "-out", "ca.crt", "-days", "2", "-subj", "/CN=Throwaway test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
            "-subj", "/CN=Halvorn throwaway code signing", cwd=folder)
    (folder / "signer.ext").write_text(
        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
        "extendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "signer.crt", "-days", "2", "-extfile", "signer.ext",
            cwd=folder)
    # The password goes through the environment, not the command line.
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.crt",
                    "-certfile", "ca.crt", "-out", "signer.p12",
                    "-passout", "env:KIVO_TEST_PASSWORD"],
                   cwd=folder, check=True, capture_output=True,
                   env={**os.environ, "KIVO_TEST_PASSWORD": password})
    return folder / "signer.p12", folder / "ca.crt"


def sign(programs, **environment):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KIVO_SIGN_")}
    return subprocess.run(["bash", str(SIGN), *map(str, programs)], env={**env, **environment},
                          capture_output=True, text=True, timeout=120)


def verify(program, ca_file):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca_file), "-in", str(program)],
                          capture_output=True, text=True, timeout=60)


class SignedProgramTest(PrefixTestCase):

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("openssl", "osslsigncode") if not shutil.which(tool)]
        if missing:
            raise AssertionError(f"{', '.join(missing)} missing: run tools/install-prerequisites.sh")
        super().setUpClass()
        cls.folder = Path(tempfile.mkdtemp(prefix="signing-"))
        cls.password = secrets.token_urlsafe(18)
        cls.pkcs12, cls.ca_file = make_throwaway_certificate(cls.folder, cls.password)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    def copy_of_the_program(self, name):
        """An unsigned copy, also where the test command signed the build itself."""
        copy = self.folder / name
        copy.unlink(missing_ok=True)
        stripping = subprocess.run(["osslsigncode", "remove-signature", "-in", str(program_path()),
                                    "-out", str(copy)], capture_output=True, timeout=60)
        if stripping.returncode != 0:
            shutil.copy2(program_path(), copy)
        return copy

    def test_signed_program_verifies_against_its_ca_and_still_runs(self):
        program = self.copy_of_the_program("signed.exe")
        unsigned = program.read_bytes()
        signing = sign([program], KIVO_SIGN_PKCS12=str(self.pkcs12),
                       KIVO_SIGN_PASSWORD=self.password)
        self.assertEqual((signing.returncode, signing.stdout, signing.stderr),
                         (0, f"signed: {program}\n", ""))

        trusted = verify(program, self.ca_file)
        print(trusted.stdout)
        self.assertEqual(trusted.returncode, 0, trusted.stdout + trusted.stderr)
        self.assertIn("Signature verification: ok", trusted.stdout)
        self.assertIn("Message digest algorithm  : SHA256", trusted.stdout)
        # The throwaway CA is what makes it verify: the system's CAs do not.
        untrusted = verify(program, "/etc/ssl/certs/ca-certificates.crt")
        self.assertNotEqual(untrusted.returncode, 0, untrusted.stdout)
        # Without its signature the file is the build again, byte for byte.
        stripped = self.folder / "stripped.exe"
        subprocess.run(["osslsigncode", "remove-signature", "-in", str(program),
                        "-out", str(stripped)], check=True, capture_output=True, timeout=60)
        self.assertEqual(stripped.read_bytes(), unsigned)

        setup = self.prefix.make_setup_folder("signed")
        shutil.copy2(program, setup.unix / PROGRAM_NAME)
        run = self.prefix.run(setup, ["/Q"], answers=[])
        self.assertEqual((run.console, run.exit_code), (NO_INSTALLER_RUN, 1))

    def test_the_password_is_never_shown(self):
        # (password given, signs)
        cases = [(self.password, True), (self.password + "-wrong", False)]
        for password, signs in cases:
            with self.subTest(signs=signs):
                program = self.copy_of_the_program("password.exe")
                unsigned = program.read_bytes()
                signing = sign([program], KIVO_SIGN_PKCS12=str(self.pkcs12),
                               KIVO_SIGN_PASSWORD=password)
                self.assertEqual(signing.returncode == 0, signs, signing.stderr)
                self.assertNotIn(password, signing.stdout + signing.stderr)
                if not signs:
                    self.assertEqual(program.read_bytes(), unsigned,
                                     "a failed signing leaves the program as it was")

    def test_without_a_certificate_nothing_is_signed(self):
        program = self.copy_of_the_program("unsigned.exe")
        unsigned = program.read_bytes()
        # (environment, exit code, output)
        cases = [
            ({}, 0, "signing skipped: KIVO_SIGN_PKCS12 and KIVO_SIGN_PASSWORD are not set\n"),
            ({"KIVO_SIGN_PKCS12": str(self.pkcs12)}, 1,
             "signing failed: set both KIVO_SIGN_PKCS12 and KIVO_SIGN_PASSWORD, or neither\n"),
        ]
        for environment, code, output in cases:
            with self.subTest(environment=sorted(environment)):
                signing = sign([program], **environment)
                self.assertEqual((signing.returncode, signing.stdout + signing.stderr),
                                 (code, output))
                self.assertEqual(program.read_bytes(), unsigned)


if __name__ == "__main__":
    unittest.main()
