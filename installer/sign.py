"""Signs what Reelkeep Desktop ships with Authenticode (Debian's osslsigncode), when a
code-signing certificate is given in the environment:

    REELKEEP_SIGN_PFX            the certificate with its private key, a PKCS#12 (.pfx) file
    REELKEEP_SIGN_PASSWORD_FILE  a file whose first line is the PFX's password (not needed for
                                 a PFX without one)
    REELKEEP_SIGN_TIMESTAMP_URL  a timestamp server; without it nothing goes to the network

The password is only ever read by osslsigncode from its file: it is on no command line and in
no output.

    installer/sign.py FILE...    signs each file in place (what makensis runs on the uninstaller)"""

import dataclasses
import os
import pathlib
import subprocess
import sys

PFX_VARIABLE = "REELKEEP_SIGN_PFX"
PASSWORD_VARIABLE = "REELKEEP_SIGN_PASSWORD_FILE"
TIMESTAMP_VARIABLE = "REELKEEP_SIGN_TIMESTAMP_URL"
DESCRIPTION = "Reelkeep Desktop"


@dataclasses.dataclass(frozen=True)
class Signer:
    pfx: pathlib.Path
    password_file: pathlib.Path | None
    timestamp_url: str | None


def from_environment(environment=os.environ):
    """The signer the environment describes, or None when no certificate is given."""
    pfx = environment.get(PFX_VARIABLE)
    if not pfx:
        return None
    password = environment.get(PASSWORD_VARIABLE)
    return Signer(pathlib.Path(pfx).resolve(), pathlib.Path(password).resolve() if password else None,
                  environment.get(TIMESTAMP_VARIABLE) or None)


def environment(signer, base=os.environ):
    """The environment that describes signer, for a program that signs through this script."""
    variables = {**base, PFX_VARIABLE: str(signer.pfx)}
    for name, value in ((PASSWORD_VARIABLE, signer.password_file),
                        (TIMESTAMP_VARIABLE, signer.timestamp_url)):
        variables.pop(name, None)
        if value:
            variables[name] = str(value)
    return variables


def command(signer, source, target):
    arguments = ["osslsigncode", "sign", "-pkcs12", str(signer.pfx), "-h", "sha256",
                 "-n", DESCRIPTION]
    if signer.password_file:
        arguments += ["-readpass", str(signer.password_file)]
    if signer.timestamp_url:
        arguments += ["-ts", signer.timestamp_url]
    return arguments + ["-in", str(source), "-out", str(target)]


def sign(path, signer):
    """Signs the file in place: the signed copy replaces it only once it is complete."""
    path = pathlib.Path(path)
    signed = path.with_name(path.name + ".signing")
    signed.unlink(missing_ok=True)
    done = subprocess.run(command(signer, path, signed), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if done.returncode != 0:
        signed.unlink(missing_ok=True)
        raise RuntimeError(f"osslsigncode could not sign {path}: {done.stderr.strip()}")
    os.replace(signed, path)
    return path


def main(args):
    signer = from_environment()
    if not args or signer is None:
        print(__doc__.split("\n\n")[2], file=sys.stderr)
        return 2
    for name in args:
        sign(name, signer)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
