#!/usr/bin/python3
"""How fast an Analyze pair is uploaded, beside `curl -T` for as many bytes, to pyftpdlib or vsftpd on the loopback.

usage: ftp_rate.py BENCH_EXPORT [pyftpdlib|vsftpd]

Needs curl and python3-pyftpdlib or vsftpd. Medians of nine rounds, each one upload of either kind; fails below half of
curl's rate.
"""

import pathlib
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SIDE, SLICES, ROUNDS = 512, 200, 9
BYTES = SIDE * SIDE * SLICES * 2


def server_command(kind, port, folder):
    if kind == "pyftpdlib":
        return ["/usr/bin/python3", "-W", "ignore", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port, "-w", "-d", folder,
                "-u", "me", "-P", "secret"]
    settings = {"listen": "YES", "listen_ipv6": "NO", "listen_address": "127.0.0.1", "listen_port": port,
                "background": "NO", "run_as_launching_user": "YES", "ftp_username": subprocess.getoutput("id -un"),
                "anon_root": folder, "write_enable": "YES", "anonymous_enable": "YES", "anon_upload_enable": "YES",
                "anon_other_write_enable": "YES", "seccomp_sandbox": "NO", "allow_writeable_chroot": "YES"}
    (folder / "vsftpd.conf").write_text("".join(f"{key}={value}\n" for key, value in settings.items()))
    return ["/usr/sbin/vsftpd", folder / "vsftpd.conf"]


def main():
    program, kind = sys.argv[1], (sys.argv[2:] or ["pyftpdlib"])[0]
    folder = pathlib.Path(tempfile.mkdtemp(prefix="korvane-ftp-rate-"))
    (folder / "in").mkdir()
    (folder / "bytes").write_bytes(bytes(BYTES))
    with socket.create_server(("127.0.0.1", 0)) as probe:
        port = probe.getsockname()[1]
    server = subprocess.Popen([*map(str, server_command(kind, str(port), folder))], stderr=subprocess.DEVNULL)
    user = "me" if kind == "pyftpdlib" else "ftp"
    try:
        time.sleep(1)
        rates = []
        for _ in range(ROUNDS):
            start = time.monotonic()
            subprocess.run(["curl", "-s", "-T", folder / "bytes", f"ftp://{user}:secret@127.0.0.1:{port}/in/curl"],
                           check=True)
            curl = BYTES / (time.monotonic() - start) / 1e6
            ours = subprocess.run([program, f"--size={SIDE}", f"--slices={SLICES}",
                                   f"--url=ftp:{user}%secret@127.0.0.1:{port}/in/vol"], check=True, capture_output=True)
            rates.append((float(ours.stdout), curl))
        ratio = statistics.median(ours / curl for ours, curl in rates)
        print(f"FTP to {kind}: {statistics.median(r[0] for r in rates):.0f} MB/s, curl -T "
              f"{statistics.median(r[1] for r in rates):.0f} MB/s, {ratio:.2f} of curl's rate (aim: 0.5)")
        return 0 if ratio >= 0.5 else 1
    finally:
        server.terminate()
        server.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


sys.exit(main())
