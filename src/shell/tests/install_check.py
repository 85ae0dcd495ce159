#!/usr/bin/env python3
"""Checks what `cmake --install` makes of a tree with the desktop program.

usage: install_check.py <release-tree>

Installs the tree into scratch prefixes (a plain one, one whose path needs
quoting in a launcher entry, and one staged under DESTDIR) and checks each:
the launcher entry passes desktop-file-validate without a word, its Exec
names the installed program under the prefix given to the install, which is
there and executable, and its Icon names an icon that the hicolor theme
holds. Standard library only.
"""

import os
import subprocess
import sys
import tempfile

LAUNCHER = "share/applications/com.quorvane.vault.desktop"
ICON = "share/icons/hicolor/scalable/apps/com.quorvane.vault.svg"
PROGRAM = "libexec/quorvane-vault/desktop"


def entry_values(text):
    """The keys of the [Desktop Entry] group, values as written."""
    values = {}
    group = None
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            group = line
            continue
        if group == "[Desktop Entry]":
            key, _, value = line.partition("=")
            values[key] = value
    return values


def unescape_string(value):
    """A value of type string: \\s, \\n, \\t, \\r and \\\\ stand for their characters."""
    out = []
    i = 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def exec_arguments(value):
    """Exec split into its arguments by the entry's quoting rules."""
    line = unescape_string(value)
    args = []
    i = 0
    while i < len(line):
        if line[i] == " ":
            i += 1
            continue
        arg = []
        if line[i] == '"':
            i += 1
            while i < len(line) and line[i] != '"':
                if line[i] == "\\" and i + 1 < len(line) and line[i + 1] in '"`$\\':
                    i += 1
                arg.append(line[i])
                i += 1
            if i == len(line):
                raise AssertionError(f"unterminated quote in Exec: {value!r}")
            i += 1
        else:
            while i < len(line) and line[i] != " ":
                arg.append(line[i])
                i += 1
        args.append("".join(arg).replace("%%", "%"))
    return args


def check(tree, prefix, destdir):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    subprocess.run(
        ["cmake", "--install", tree, "--prefix", prefix],
        env=env,
        check=True,
        stdout=subprocess.DEVNULL,
    )
    root = destdir + prefix if destdir else prefix

    launcher = os.path.join(root, LAUNCHER)
    validated = subprocess.run(["desktop-file-validate", launcher], capture_output=True, text=True)
    said = (validated.stdout + validated.stderr).strip()
    if validated.returncode != 0 or said:
        raise AssertionError(f"desktop-file-validate: {said or validated.returncode}")

    with open(launcher, encoding="utf-8") as f:
        values = entry_values(f.read())
    args = exec_arguments(values["Exec"])
    program = os.path.join(prefix, PROGRAM)
    if args != [program]:
        raise AssertionError(f"Exec gives {args}, not [{program!r}]")
    installed = os.path.join(root, PROGRAM)
    if not (os.path.isfile(installed) and os.access(installed, os.X_OK)):
        raise AssertionError(f"{installed} is not an installed program")

    if values.get("Icon") != "com.quorvane.vault":
        raise AssertionError(f"Icon is {values.get('Icon')!r}")
    with open(os.path.join(root, ICON), encoding="utf-8") as f:
        if not f.read().lstrip().startswith("<svg"):
            raise AssertionError(f"{ICON} is no SVG image")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tree = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="qv-install-") as scratch:
        cases = [
            ("a plain prefix", os.path.join(scratch, "plain"), None),
            ("a prefix to quote", os.path.join(scratch, 'Quorvane "Vault" $HOME 100% `x`'), None),
            ("a staged install", "/opt/quorvane-vault", os.path.join(scratch, "stage")),
        ]
        failed = 0
        for name, prefix, destdir in cases:
            try:
                check(tree, prefix, destdir)
                print(f"ok   {name}")
            except (AssertionError, OSError, subprocess.CalledProcessError) as e:
                failed += 1
                print(f"FAIL {name}: {e}")
        if failed:
            sys.exit(1)


if __name__ == "__main__":
    main()
