#!/usr/bin/env python3
"""Checks what `cmake --install` makes of a tree with the desktop program,
and the Debian package made of such a tree.

usage: install_check.py <release-tree>
       install_check.py --package <quorvane-vault_VERSION_ARCH.deb>

The first installs the tree into scratch prefixes (a plain one, one whose
path needs quoting in a launcher entry, and one staged under DESTDIR) and
checks each: the launcher entry passes desktop-file-validate without a
word, its Exec names the installed program under the prefix given to the
install, which is there and executable, and its Icon names an icon that
the hicolor theme holds.

The second reads the package back with dpkg-deb: its fields; its files,
which are the program, the host beside it, the launcher entry and the icon
under /usr, owned by root, and nothing else; a control part with neither
configuration files nor maintainer scripts; dependencies that name the
package of every library the two programs load. apt-get resolves those on
this system (--simulate); dpkg installs the package into a scratch root
and removes it, which leaves nothing there. Unpacked into a folder
(dpkg-deb -x), its launcher entry passes the checks above, and its desktop
starts under Xvfb in a network namespace of its own (root only): the window
shows and the webview's processes run, and the host the program registers
for the browsers is the unpacked one, which carries a browser's requests
to the program and back, and says that the program is not running once it
has ended. Standard library only.
"""

import io
import json
import os
import signal
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "host", "tests"))
from host_e2e import Browser  # noqa: E402
from bridge_e2e import in_own_network, program_surroundings, start_xvfb, wait_for  # noqa: E402

LAUNCHER = "share/applications/com.quorvane.vault.desktop"
ICON = "share/icons/hicolor/scalable/apps/com.quorvane.vault.svg"
PROGRAM = "libexec/quorvane-vault/desktop"
HOST = "libexec/quorvane-vault/resources/quorvane-vault-host"
PACKAGE = "quorvane-vault"
# Every file of the package, under its prefix, with its mode.
PACKAGE_PREFIX = "/usr"
PACKAGE_FILES = {PROGRAM: 0o755, HOST: 0o755, LAUNCHER: 0o644, ICON: 0o644}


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
    check_installed(destdir + prefix if destdir else prefix, prefix)


def check_installed(root, prefix):
    """The launcher entry, program and icon of a copy that lies in root and
    runs as prefix."""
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


def output(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def control_fields(text):
    """The fields of a control paragraph, continuation lines joined with a
    line break."""
    fields = {}
    name = None
    for line in text.splitlines():
        if line.startswith((" ", "\t")) and name:
            fields[name] += "\n" + line[1:]
        elif ":" in line:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def depends_names(field):
    """The package names a Depends field gives, alternatives included."""
    names = set()
    for relation in field.split(","):
        for alternative in relation.split("|"):
            names.add(alternative.split("(")[0].strip().split(":")[0])
    return names - {""}


def tar_members(deb, part):
    data = subprocess.run(["dpkg-deb", part, deb], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return tar.getmembers()


def check_fields(deb, fields):
    arch = output(["dpkg", "--print-architecture"]).strip()
    if fields.get("Package") != PACKAGE or fields.get("Architecture") != arch:
        raise AssertionError(f"Package {fields.get('Package')!r}, Architecture {fields.get('Architecture')!r}")
    name = f"{PACKAGE}_{fields.get('Version')}_{arch}.deb"
    if os.path.basename(deb) != name:
        raise AssertionError(f"the file is {os.path.basename(deb)}, its fields say {name}")
    summary, _, long = fields.get("Description", "").partition("\n")
    if not summary.strip() or not long.strip():
        raise AssertionError(f"Description wants a summary and a long text: {fields.get('Description')!r}")
    if not fields.get("Maintainer"):
        raise AssertionError("no Maintainer")


def check_contents(deb):
    files = {}
    for m in tar_members(deb, "--fsys-tarfile"):
        path = os.path.normpath(m.name)
        if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "root", "root"):
            raise AssertionError(f"{path} belongs to {m.uname}:{m.gname} ({m.uid}:{m.gid})")
        if path != "." and not (path + "/").startswith(PACKAGE_PREFIX[1:] + "/"):
            raise AssertionError(f"{path} lies outside {PACKAGE_PREFIX}")
        if not m.isdir():
            if not m.isfile():
                raise AssertionError(f"{path} is no regular file")
            files[os.path.relpath(path, PACKAGE_PREFIX[1:])] = m.mode
    if files != PACKAGE_FILES:
        shown = {k: oct(v) for k, v in files.items()}
        raise AssertionError(f"the package holds {shown}")
    # Removing a package keeps its configuration files, and its maintainer
    # scripts could leave files of their own: it has neither.
    control = {os.path.normpath(m.name) for m in tar_members(deb, "--ctrl-tarfile") if not m.isdir()}
    if control != {"control", "md5sums"}:
        raise AssertionError(f"the control part holds {sorted(control)}")


def library_packages(soname):
    """The installed packages that hold a library of that name."""
    found = subprocess.run(["dpkg", "-S", "*/" + soname], capture_output=True, text=True).stdout
    names = set()
    for line in found.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        for owner in line.split(": ", 1)[0].split(","):
            names.add(owner.strip().split(":")[0])
    return names


def check_dependencies(unpacked, fields):
    depends = depends_names(fields.get("Depends", ""))
    for path in (PROGRAM, HOST):
        elf = os.path.join(unpacked, PACKAGE_PREFIX[1:], path)
        dynamic = output(["readelf", "--dynamic", "--wide", elf])
        if "(RPATH)" in dynamic or "(RUNPATH)" in dynamic:
            raise AssertionError(f"{path} looks for libraries on a path of its own")
        for line in dynamic.splitlines():
            if "(NEEDED)" not in line:
                continue
            soname = line.split("[", 1)[1].rstrip("]")
            holders = library_packages(soname)
            if not holders & depends:
                raise AssertionError(
                    f"{path} loads {soname} (from {sorted(holders) or 'no package'}), "
                    f"which Depends does not name: {fields.get('Depends')!r}")


def check_resolves(deb):
    # A simulation only reads, so it need not wait for the lock an apt run
    # elsewhere on the machine holds; --reinstall has it resolve the package
    # also where this version is installed already.
    said = output(["apt-get", "install", "--simulate", "--reinstall", "--quiet",
                   "-o", "Debug::NoLocking=true", os.path.abspath(deb)])
    if not any(line.startswith(f"Inst {PACKAGE} ") for line in said.splitlines()):
        raise AssertionError(f"apt-get would not install it:\n{said}")


def check_removal(deb, scratch):
    root = os.path.join(scratch, "root")
    # An empty dpkg database of its own.
    admin = os.path.join(root, "var", "lib", "dpkg")
    for d in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, d))
    for f in ("status", "available"):
        open(os.path.join(admin, f), "w").close()
    # The scratch root has none of the dependencies; the system does.
    output(["dpkg", "--root", root, "--force-depends", "--install", deb])
    if not os.access(os.path.join(root, PACKAGE_PREFIX[1:], PROGRAM), os.X_OK):
        raise AssertionError("dpkg did not install the program")
    output(["dpkg", "--root", root, "--remove", PACKAGE])
    # dpkg's own records stay, and the folders they lie in; nothing else may.
    records = os.path.join("var", "lib", "dpkg")
    kept = {"var", os.path.join("var", "lib"), records}
    left = []
    for dirpath, dirnames, filenames in os.walk(root):
        here = os.path.relpath(dirpath, root)
        if here == records:
            dirnames.clear()
            continue
        left += [p for p in (os.path.normpath(os.path.join(here, n)) for n in dirnames + filenames)
                 if p not in kept]
    if left:
        raise AssertionError(f"removing it leaves {sorted(left)}")


def check_starts(unpacked, scratch):
    """The unpacked desktop runs under Xvfb, and a browser reaches it
    through the unpacked host."""
    program = os.path.join(unpacked, PACKAGE_PREFIX[1:], PROGRAM)
    host = os.path.join(unpacked, PACKAGE_PREFIX[1:], HOST)
    xvfb, display = start_xvfb()
    env = program_surroundings(scratch, display)
    home, data_home = env["HOME"], env["XDG_DATA_HOME"]
    log_path = os.path.join(scratch, "desktop.log")
    log = open(log_path, "wb")
    desktop = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    try:
        def running(check):
            def step():
                if desktop.poll() is not None:
                    raise AssertionError(f"desktop ended with {desktop.returncode}")
                return check()
            return step

        def window():
            shown = subprocess.run(["xwininfo", "-display", display, "-name", "Quorvane Vault"],
                                   capture_output=True, text=True).stdout
            return "Map State: IsViewable" in shown

        def webview():
            return any(os.path.basename(cmd[0]) == "QtWebEngineProcess"
                       for cmd in descendants(desktop.pid))

        wait_for(running(window), "the window")
        wait_for(running(webview), "the webview's processes")
        # Browser integration is on at a first start, so the program
        # registers the host it finds beside itself.
        manifest = os.path.join(home, ".config", "google-chrome", "NativeMessagingHosts",
                                "com.quorvane.vault.json")
        wait_for(running(lambda: os.path.exists(manifest)), "the host's registration")
        registered = json.load(open(manifest))["path"]
        if registered != host:
            raise AssertionError(f"the program registered {registered}, not {host}")
        browser = Browser(registered, {"PATH": env["PATH"], "HOME": home, "XDG_DATA_HOME": data_home})
        try:
            answers = [browser.ask({"cmd": "status"}), browser.ask({"cmd": "open"})]
            if answers != [{"enabled": True, "unlocked": False}, {"ok": True}]:
                raise AssertionError(f"the host relayed {answers}")
            desktop.send_signal(signal.SIGTERM)
            desktop.wait(timeout=60)
            gone = browser.ask({"cmd": "status"})
            if gone != {"ok": False, "error": "Quorvane Vault is not running."}:
                raise AssertionError(f"with the program ended the host says {gone}")
        finally:
            ended = browser.close()
        if ended != (0, b""):
            raise AssertionError(f"the host ended with {ended}")
    except Exception:
        log.flush()
        print(open(log_path, errors="replace").read()[-4000:])
        raise
    finally:
        if desktop.poll() is None:
            desktop.kill()
        desktop.wait()
        log.close()
        xvfb.kill()
        xvfb.wait()


def descendants(pid):
    """The command lines of a process's descendants."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append((int(entry), [c.decode(errors="replace") for c in cmd]))
    found, todo = [], [pid]
    while todo:
        for child, cmd in children.get(todo.pop(), []):
            found.append(cmd)
            todo.append(child)
    return found


def run_cases(cases):
    failed = 0
    for name, fn in cases:
        try:
            fn()
            print(f"ok   {name}")
        except Exception as e:  # noqa: BLE001 - every failure is reported
            failed += 1
            print(f"FAIL {name}: {e}")
            if isinstance(e, subprocess.CalledProcessError):
                print(e.stdout, e.stderr)
    return failed


def check_package(deb):
    with tempfile.TemporaryDirectory(prefix="qv-package-") as scratch:
        unpacked = os.path.join(scratch, "unpacked")
        subprocess.run(["dpkg-deb", "--extract", deb, unpacked], check=True)
        fields = control_fields(output(["dpkg-deb", "--field", deb]))
        return run_cases([
            ("its fields", lambda: check_fields(deb, fields)),
            ("its files, and nothing that outlives it", lambda: check_contents(deb)),
            ("a dependency for every library it loads", lambda: check_dependencies(unpacked, fields)),
            ("its dependencies resolve here", lambda: check_resolves(deb)),
            ("removing it leaves nothing", lambda: check_removal(deb, scratch)),
            ("its launcher entry", lambda: check_installed(os.path.join(unpacked, PACKAGE_PREFIX[1:]),
                                                          PACKAGE_PREFIX)),
            ("its desktop and host start", lambda: check_starts(unpacked, scratch)),
        ])


def check_tree(tree):
    with tempfile.TemporaryDirectory(prefix="qv-install-") as scratch:
        cases = [
            ("a plain prefix", os.path.join(scratch, "plain"), None),
            ("a prefix to quote", os.path.join(scratch, 'Quorvane "Vault" $HOME 100% `x`'), None),
            ("a staged install", "/opt/quorvane-vault", os.path.join(scratch, "stage")),
        ]
        return run_cases([(name, lambda p=prefix, d=destdir: check(tree, p, d))
                          for name, prefix, destdir in cases])


def main():
    if len(sys.argv) == 2 and sys.argv[1] != "--package":
        failed = check_tree(os.path.abspath(sys.argv[1]))
    elif len(sys.argv) == 3 and sys.argv[1] == "--package":
        in_own_network()
        failed = check_package(os.path.abspath(sys.argv[2]))
    else:
        sys.exit(__doc__)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
