#!/usr/bin/env python3
"""The verbs find, get and send against web services: Orthanc's, beside curl, and a service that says what a test wants."""

import contextlib
import http.server
import io
import json
import os
import pathlib
import re
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import host_test
import pydicom
from host_test import WINDOWS, WORK, korvane, phantom
from network_peers import HERE, ORTHANC, free_port, running

PLUGIN = pathlib.Path("/usr/share/orthanc/plugins/libOrthancDicomWeb.so")
JSON = {"Content-Type": "application/dicom+json"}
CT = "1.2.840.10008.5.1.4.1.1.2"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def answer(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        url = urllib.parse.urlsplit(self.path)
        request = {"path": url.path, "query": urllib.parse.parse_qs(url.query), "headers": self.headers, "body": body,
                   "address": self.path}
        self.server.seen.append(request)
        said = self.server.say(request)
        if isinstance(said, bytes):  # as it is, and that is all
            self.wfile.write(said)
            self.close_connection = True
            return
        status, headers, body = said
        self.send_response(status)
        for name, value in {"Content-Length": len(body), **headers}.items():
            self.send_header(name, value)
        self.end_headers()
        with contextlib.suppress(OSError):
            self.wfile.write(body)

    do_GET = do_POST = answer


@contextlib.contextmanager
def service(say, certificate=None):
    """A web service that answers what `say` returns for a request; its address, and all requests."""
    with http.server.ThreadingHTTPServer((HERE, 0), Handler) as server:
        server.say, server.seen, server.daemon_threads = say, [], True
        server.handle_error = lambda *_: None
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, args=(0.02,), daemon=True).start()
        yield f"http{'s' if certificate else ''}://{HERE}:{server.server_port}/web", server.seen
        server.shutdown()


def match(**values):
    ds = pydicom.Dataset()
    for keyword, value in values.items():
        setattr(ds, keyword, value)
    return ds.to_json_dict()


def answer(*matches, **headers):
    return 200, {**JSON, **headers}, json.dumps(matches).encode()


def parts(*bodies, kind="application/dicom", boundary="b1", end=True):
    body = b"".join(f"--{boundary}\r\nContent-Type: {kind}\r\n\r\n".encode() + body + b"\r\n" for body in bodies)
    return 200, {"Content-Type": f'multipart/related; type="{kind}"; boundary="{boundary}"'}, \
        b"preamble\r\n" + body + (f"--{boundary}--".encode() if end else b"")


def find(url, *keys, status=0):
    out, err = korvane("find", url, *keys, "--json", status=status)
    return json.loads(out) if out else None, err


def uids(folder):
    return sorted(pydicom.dcmread(path).SOPInstanceUID for path in folder.iterdir())


def study():
    """A study of two series, the second one compressed; its name is not ASCII."""
    files = []
    for n, path in enumerate(sorted(phantom("source", "--size", 16, "--slices", 6).iterdir())):
        ds = pydicom.dcmread(path)
        ds.SpecificCharacterSet, ds.PatientName, ds.PatientID = "ISO_IR 100", "Äther^Ö", "P1"
        ds.StudyInstanceUID, ds.SeriesInstanceUID = "1.2.3", f"1.2.3.{n % 2 + 1}"
        ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = f"1.2.3.4.{n}"
        files.append(WORK / f"{n}.dcm")
        ds.save_as(files[-1])
        if n % 2:
            korvane("convert", files[-1], WORK / f"{n}.c", "--syntax", "jpegll")
            files[-1] = WORK / f"{n}.c"
    return files


def orthanc():
    if not ORTHANC or not PLUGIN.exists():
        print("skipped: Orthanc or its plugin for DICOMweb is not installed")
        return
    files, http_port = study(), free_port()
    (WORK / "orthanc.json").write_text(json.dumps({
        "StorageDirectory": str(WORK / "db"), "IndexDirectory": str(WORK / "db"), "DicomPort": free_port(), "HttpPort": http_port,
        "Plugins": [str(PLUGIN)], "RemoteAccessAllowed": False, "AuthenticationEnabled": False, "DicomWeb": {"Enable": True}}))
    url = f"http://{HERE}:{http_port}/dicom-web"
    with running(ORTHANC, WORK / "orthanc.json", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        for _ in range(100):
            with contextlib.suppress(OSError), urllib.request.urlopen(f"{url}/studies", timeout=5):
                break
            time.sleep(0.1)
        bare = WORK / "bare.dcm"  # no preamble, no meta information: the service gets both
        ds = pydicom.dcmread(files[0])
        ds.SOPInstanceUID, ds.SeriesInstanceUID = "1.2.3.4.9", "1.2.3.3"
        plain = pydicom.Dataset(ds)
        plain.is_little_endian, plain.is_implicit_VR = True, True
        pydicom.dcmwrite(bare, plain, write_like_original=True)
        report = json.loads(korvane("send", url, *files, bare, "--jobs", 2, "--json")[0])
        assert report["stored"] == 7 and not report["failed"], report
        found = find(url, "PatientID=P1", "StudyDate=20240101-")[0]["matches"]
        assert [(ds.StudyInstanceUID, ds.PatientName) for ds in map(pydicom.Dataset.from_json, found)] == [("1.2.3", "Äther^Ö")]
        rows = json.loads(subprocess.run(["curl", "-s", f"{url}/studies/1.2.3/series"], check=True, capture_output=True).stdout)
        own = find(url, "--level", "series", "PatientID=P1", "Modality=CT")[0]["matches"]
        assert sorted(m["0020000E"]["Value"][0] for m in own) == sorted(m["0020000E"]["Value"][0] for m in rows)
        korvane("get", url, WORK / "got", "PatientID=P1")
        assert uids(WORK / "got") == sorted(["1.2.3.4.9", *(pydicom.dcmread(f).SOPInstanceUID for f in files)])
        for path in files:  # compressed ones as they are
            ds = pydicom.dcmread(path)
            got = pydicom.dcmread(WORK / "got" / f"{ds.SOPInstanceUID}.dcm")
            assert got.file_meta.TransferSyntaxUID == ds.file_meta.TransferSyntaxUID
            assert got.PixelData == ds.PixelData and got.PatientName == ds.PatientName
        korvane("get", url, WORK / "meta", "StudyInstanceUID=1.2.3", "--metadata")
        assert len(list((WORK / "meta").iterdir())) == 7
        assert json.loads((WORK / "meta/1.2.3.4.2.json").read_text())["00280010"]["Value"] == [16]
        korvane("get", url, WORK / "frames", "--level", "image", "SOPInstanceUID=1.2.3.4.0", "--frames", 1)
        assert (WORK / "frames/1.2.3.4.0-frame-1.raw").read_bytes() == pydicom.dcmread(files[0]).PixelData
        korvane("get", url, WORK / "frames", "--level", "image", "SOPInstanceUID=1.2.3.4.1", "--frames", 1)
        jpeg = pydicom.encaps.generate_pixel_data_frame(pydicom.dcmread(files[1]).PixelData, 1)
        assert (WORK / "frames/1.2.3.4.1-frame-1.jpg").read_bytes().rstrip(b"\0") == next(jpeg).rstrip(b"\0")
        korvane("get", url, WORK / "frames", "--level", "image", "SOPInstanceUID=1.2.3.4.0", "--frames", 2, status=1)
        assert "nothing matches" in korvane("get", url, WORK / "none", "PatientID=P9", status=1)[1]


def queries():
    studies = [match(StudyInstanceUID=f"1.2.{i}", PatientID=f"P{i % 2}", StudyDate="20260101") for i in range(25)]

    def page(request, most=10):
        start = int(request["query"]["offset"][0])
        some = studies[start:start + most]
        return answer(*some) if some else (204, {}, b"")

    with service(page) as (url, seen):  # fewer at once than are asked for, and not a word about it
        found = find(url, "PatientName=Äther*", "ReferringPhysicianName")[0]
        assert len(found["matches"]) == 25 and not found["cut"] and len(seen) == 4
        assert seen[0]["query"]["00100010"] == ["Äther*"] and "00080090" in seen[0]["query"]["includefield"]
        assert seen[0]["headers"]["Accept"] == "application/dicom+json"
        found = find(url, "--limit", 12)[0]
        assert len(found["matches"]) == 12 and found["cut"]
        found = find(url, "PatientID=P1")[0]  # a service that passes over a key
        assert found["ignoredKeys"]
        before = len(seen)
        find(url, "--level", "series", "PatientID=P2", status=0)  # does not go on into studies that do not match
        assert len(seen) == before + 4
    several = match(StudyInstanceUID="1.2", ModalitiesInStudy=["CT", "SR"], StudyDescription="Schädel", StudyDate="20260101")
    with service(lambda _: answer(several)) as (url, _):
        for key in ("ModalitiesInStudy=MR\\CT", "StudyDescription=SCH?DEL", "StudyDescription=SCHÄDEL", "StudyDate=*"):
            assert not find(url, key)[0]["ignoredKeys"], key
    with service(lambda request: answer(*studies)) as (url, seen):  # passes over the place
        found = find(url)[0]
        assert len(found["matches"]) == 25 and not found["cut"] and len(seen) == 2
    with service(lambda request: answer(*studies, Warning='299 web: "There are 7 additional results"')) as (url, _):
        assert find(url)[0]["cut"]
    with service(lambda request: answer(*studies[:int(request["query"]["limit"][0])])) as (url, _):
        assert find(url, "--limit", 9)[0]["cut"]
    deep = b'[{"0020000D":{"vr":' + b"[" * 300000 + b"]" * 300000 + b"}}]"  # is parsed without calls, but not copied
    for said, words in (((200, JSON, b"[{"), "no list of data sets"), ((200, JSON, deep), "no list of data sets"),
                        ((200, {"Content-Type": "text/html"}, b"<html>"), "text/html"), (answer(match(PatientID="1")), "without its"),
                        ((404, {"Content-Type": "text/plain"}, b"no\nsuch thing"), "404 (not found): no such thing"),
                        ((200, {**JSON, "Content-Encoding": "gzip"}, b"x"), "compressed"),
                        ((302, {"Location": "http://elsewhere.example/web/studies"}, b""), "redirects to http://elsewhere.example"),
                        ((200, {f"X-{i}": "x" * 4000 for i in range(40)}, b""), "endless headers")):
        with service(lambda _, said=said: said) as (url, seen):
            err = find(url, status=1)[1]
            assert words in err and len(seen) == 1, (words, err, len(seen))  # not asked again
    with service(lambda request: (307, {"Location": "/other" + request["address"]}, b"") if request["path"] == "/web/studies" else
                 page(request)) as (url, _):
        assert len(find(url)[0]["matches"]) == 25
    with service(lambda _: (302, {"Location": "/web/studies"}, b"")) as (url, seen):
        assert "redirects without end" in find(url, status=1)[1] and len(seen) < 10
    for arguments in (("--level", "patient"), ("--level", "worklist"), ("--patient-root",)):
        find("http://localhost:1/web", *arguments, status=2)
    for url in ("http://user:secret@localhost/web", "https://", "http://localhost:99999/", "http://localhost/web?x=1"):
        err = find(url, status=2)[1]
        assert "secret" not in err
    with service(lambda _: answer(match(StudyInstanceUID="../../x"))) as (url, _):  # leads nowhere else
        assert "not a UID" in find(url, "--level", "series", status=1)[1]


def retries():
    def twice(request, said=answer(match(StudyInstanceUID="1.2"))):
        if len(seen) <= 2:
            return (503, {"Retry-After": "0"}, b"") if len(seen) == 1 else b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n" \
                b"Content-Type: application/dicom+json\r\n\r\n["
        return said if request["query"]["offset"] == ["0"] else (204, {}, b"")

    with service(twice) as (url, seen):
        assert len(find(url, "--retry-wait", 0)[0]["matches"]) == 1 and len(seen) == 4
    with service(lambda _: (503, {}, b"")) as (url, seen):
        assert "503 (service unavailable)" in find(url, "--retry", 2, "--retry-wait", 0, status=1)[1] and len(seen) == 3
    find(f"http://{HERE}:{free_port()}/web", "--retry", 0, status=1)
    with service(lambda _: time.sleep(20) or answer()) as (url, _):
        began = time.monotonic()
        assert "did not answer in time" in find(url, "--timeout", 1, "--retry", 0, status=1)[1] and time.monotonic() - began < 5
        command = [*host_test.KORVANE, "find", url]
        with subprocess.Popen(command, stderr=subprocess.PIPE) as process:
            time.sleep(0.7)
            began = time.monotonic()
            process.send_signal(signal.SIGINT)
            process.wait(timeout=10)
            assert time.monotonic() - began < host_test.SOON, "slow to stop"


def archive(files, said):
    """Answers queries for one series of these files, and `said(request)` for the rest."""
    def say(request):
        path = request["path"]
        if not request["query"].get("offset"):
            return said(request)
        if request["query"]["offset"] != ["0"]:
            return 204, {}, b""
        if path.endswith("/instances"):
            wanted = request["query"].get("00080018", [f.stem for f in files])
            return answer(*(match(SOPInstanceUID=f.stem, SOPClassUID=CT) for f in files if f.stem in wanted))
        return answer(match(SeriesInstanceUID="1.2.1") if path.endswith("/series") else match(StudyInstanceUID="1.2"))
    return say


def retrievals():
    sources = sorted(phantom("source", "--size", 64, "--slices", 4).iterdir())
    files = []
    for path in sources:
        files.append(WORK / f"{pydicom.dcmread(path).SOPInstanceUID}.dcm")
        shutil.copy(path, files[-1])
    whole = {f.stem: f.read_bytes() for f in files}
    expected = sorted(whole)

    def get(said, *options, status=0):
        shutil.rmtree(WORK / "got", ignore_errors=True)
        with service(archive(files, said)) as (url, seen):
            out, err = korvane("get", url, WORK / "got", "StudyInstanceUID=1.2", "--retry-wait", 0, "--json", *options, status=status)
            names = sorted(p.stem for p in (WORK / "got").iterdir()) if (WORK / "got").exists() else []
            asked = [r for r in seen if not r["query"]]
            assert all(r["headers"]["Accept"].endswith("transfer-syntax=*") for r in asked)
            return names, json.loads(out) if out else None, err, [r["path"].split("/")[-1] for r in asked]

    names, report, _, asked = get(lambda _: parts(*whole.values()))
    assert names == expected and report["stored"] == 4 and len(asked) == 1
    assert uids(WORK / "got") == expected

    def cut(request):  # the series breaks off in its third file; the rest comes one by one
        if request["path"].endswith("1.2.1"):
            body = parts(*whole.values())[2]
            head = b'HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary="b1"\r\n'
            return head + b"Content-Length: %d\r\n\r\n" % len(body) + body[:len(body) * 5 // 8]
        return parts(whole[request["path"].split("/")[-1]])

    names, report, _, asked = get(cut)
    assert names == expected and report["stored"] == 4 and len(asked) == 3, (names, asked)

    names, report, err, asked = get(lambda r: (404, {}, b"") if "instances" in r["path"] else parts(*list(whole.values())[:3]), status=1)
    assert len(names) == 3 and len(report["failures"]) == 2 and report["failed"] == 1 and "did not come" in err, report

    def mixed(request):  # a part of another kind within the series, and again where its instance is asked for alone
        uid = request["path"].split("/")[-1]
        if uid in whole:
            return parts(whole[uid], kind="text/html" if uid == expected[2] else "application/dicom")
        head, body = parts(*[whole[name] for name in expected])[1:]
        at = body.rindex(b"application/dicom", 0, body.index(whole[expected[2]]))
        return 200, head, body[:at] + b"text/html" + body[at + 17:]

    names, report, err, asked = get(mixed, status=1)
    assert names == expected[:2] + expected[3:] and "text/html" in err and len(asked) == 4, (names, err, asked)
    names, report, err, _ = get(lambda _: parts(*whole.values(), end=False), "--retry", 0, status=1)
    assert len(names) == 3 and "cut off" in err  # who knows whether the last file is whole
    stranger = pydicom.dcmread(files[0])
    stranger.SOPInstanceUID = stranger.file_meta.MediaStorageSOPInstanceUID = "1.2.3"
    stranger.save_as(WORK / "stranger")
    names, report, err, _ = get(lambda _: parts(*whole.values(), (WORK / "stranger").read_bytes()))
    assert "had not named" in err and len(names) == 5
    first = next(iter(whole.values()))
    lying = bytearray(first)
    lying[lying.index(files[0].stem.encode(), 400)] ^= 1  # its data set is another instance's
    damaged = [first[:-100], b"nonsense" * 40, bytes(lying), first[:140]]
    for bad in damaged:
        names, report, err, _ = get(lambda r, bad=bad: parts(bad, *list(whole.values())[1:]), "--retry", 1, status=1)
        assert len(names) == 3 and not list((WORK / "got").glob(".*")), names
    for said, words in ((parts(first, kind="text/html"), "text/html"), ((200, {"Content-Type": "text/html"}, b"<html>"), "text/html"),
                        ((200, {"Content-Type": "multipart/related"}, b"--b--"), "no boundary"),
                        ((*parts(first)[:1], {"Content-Type": "multipart/related; boundary=other"}, parts(first)[2] * 9), "not begin with a part"),
                        ((200, {"Content-Type": "multipart/related; boundary=b"}, b"--b\r\n" + b"x: y\r\n" * 100000), "endless headers")):
        names, _, err, asked = get(lambda _, said=said: said, status=1)
        assert not names and words in err and len(asked) == 1, (words, err, asked)
    deep = b'[{"00080018":{"vr":"UI","Value":["%s"]},"00080020":%s}]' % (expected[0].encode(), b"[" * 300000 + b"]" * 300000)
    with service(archive(files, lambda _: (200, JSON, deep))) as (url, _):
        assert "no list of data sets" in korvane("get", url, WORK / "deep", "StudyInstanceUID=1.2", "--metadata", status=1)[1]
    names, *_ = get(lambda r: (200, {"Content-Type": "application/dicom"}, whole[r["path"].split("/")[-1]]),
                    "--level", "image", f"SOPInstanceUID={expected[0]}")  # without a cover
    assert expected[0] in names


def stores():
    source = phantom("source", "--size", 16, "--slices", 5)
    files = sorted(source.iterdir())
    names = {path: pydicom.dcmread(path).SOPInstanceUID for path in files}

    def item(path, **more):
        return match(ReferencedSOPClassUID=CT, ReferencedSOPInstanceUID=names[path], **more)

    def verdicts(stored=(), failed=(), status=200):
        body = {"00081199": {"vr": "SQ", "Value": list(stored)}, "00081198": {"vr": "SQ", "Value": list(failed)}}
        return status, JSON, json.dumps(body).encode()

    def send(said, *options, status=0):
        with service(said) as (url, seen):
            out, err = korvane("send", url, *files, "--json", "--retry-wait", 0, *options, status=status)
            return json.loads(out) if out else None, err, seen

    good = verdicts([item(p) for p in files])
    report, _, seen = send(lambda _: good)
    assert report["stored"] == 5 and len(seen) == 1 and seen[0]["path"] == "/web/studies"
    boundary = re.fullmatch('multipart/related; type="application/dicom"; boundary=(.+)', seen[0]["headers"]["Content-Type"])[1]
    bodies = seen[0]["body"].split(b"\r\n--" + boundary.encode())
    assert bodies[-1] == b"--\r\n" and [b.split(b"\r\n\r\n", 1)[1] for b in bodies[:-1]] == [p.read_bytes() for p in files]

    mixed = verdicts([item(files[0]), item(files[1], WarningReason=0xB000)],
                     [item(files[2], FailureReason=0x0122), item(files[0], FailureReason=0xA700)], 202)
    report, err, _ = send(lambda _: mixed, status=1)
    assert report["stored"] == 1 and [f["status"] for f in report["warned"]] == [0xB000]
    assert [f["path"] for f in report["failed"]] == [str(files[i]) for i in (0, 2, 3, 4)], report
    assert "does not name it" in report["failed"][3]["why"] and report["failed"][1]["status"] == 0x0122
    report, *_ = send(lambda _: verdicts([], [item(p, FailureReason=0xC122) for p in files], 409), status=1)
    assert len(report["failed"]) == 5 and "transfer syntax" in report["failed"][0]["why"]
    packed = WORK / "packed"
    korvane("convert", source, packed, "--syntax", "rle")

    def native(refusal):  # a service that takes nothing compressed
        def said(request):
            compressed = [p for p in files if b"1.2.840.10008.1.2.5\0" in request["body"] and names[p].encode() in request["body"]]
            plain = [p for p in files if names[p].encode() in request["body"] and p not in compressed]
            if compressed and refusal == 415:
                return 415, {}, b""
            return verdicts([item(p) for p in plain], [item(p, FailureReason=refusal) for p in compressed], 202)
        return said

    for refusal in (0xC122, 415):
        with service(native(refusal)) as (url, seen):
            report = json.loads(korvane("send", url, packed, files[0], "--json")[0])
        assert report["stored"] == 6 and len(report["decoded"]) == 5 and not report["failed"], report
        assert {f["path"] for f in report["decoded"]} == set(map(str, packed.iterdir())) and report["bytes"] > 6 * 512
        last = seen[-2]["body"]
        sent = pydicom.dcmread(io.BytesIO(last[last.index(b"\r\n\r\n") + 4:last.rindex(b"\r\n--")]))
        (same,) = [p for p in files if names[p] == sent.SOPInstanceUID]
        assert sent.file_meta.TransferSyntaxUID == "1.2.840.10008.1.2.1" and sent.PixelData == pydicom.dcmread(same).PixelData
    for said in ((200, {"Content-Type": "text/html"}, b"<html>"), (200, {}, b""), (200, JSON, b"[1]"), (204, {}, b"")):
        report, *_ = send(lambda _, said=said: said, status=1)
        assert report["stored"] == 0 and len(report["failed"]) == 5, said
    assert "401 (unauthorized)" in send(lambda _: (401, {}, b""), "--retry", 2, status=1)[1]

    def moody(_):
        return [(503, {"Retry-After": "0"}, b""), b"", good][min(len(seen_now), 3) - 1]

    with service(moody) as (url, seen_now):
        report = json.loads(korvane("send", url, *files, "--json", "--retry", 2, "--retry-wait", 0, "--queue", WORK / "queue")[0])
        assert report["stored"] == 5 and len(report["again"]) == 5 and len(seen_now) == 3
        assert json.loads(korvane("send", url, "--json", "--queue", WORK / "queue")[0])["earlier"] == 0 and len(seen_now) == 3
    report, _, seen = send(lambda r: good if len(r["body"]) < 8000 else (413, {}, b""))
    assert report["stored"] == 5 and len(seen) > 2
    lost = WORK / "lost.dcm"
    shutil.copy(files[0], lost)

    def losing(request):  # a file goes between two attempts; those that are left are too large for one request
        lost.unlink(missing_ok=True)
        if len(request["body"]) < int(request["headers"]["Content-Length"]):
            return b""
        count = request["body"].count(b"DICM")
        return good if count <= 2 else (413, {}, b"") if count == 4 else (503, {"Retry-After": "0"}, b"")

    with service(losing) as (url, _):
        report = json.loads(korvane("send", url, lost, *files[1:], "--json", "--retry", 3, "--retry-wait", 0, status=1)[0])
    assert report["stored"] == 4 and [f["path"] for f in report["failed"]] == [str(lost)], report
    assert send(lambda _: (302, {"Location": "/web/studies"}, b""), status=1)[0] is None


def tokens():
    certificates = pathlib.Path(tempfile.mkdtemp(dir=WORK))
    run = lambda *words: subprocess.run(["openssl", *map(str, words)], check=True, capture_output=True)
    for name, alternative in (("here", f"IP:{HERE}"), ("elsewhere", "DNS:elsewhere.example")):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", certificates / f"{name}.key", "-out", certificates / f"{name}.pem",
            "-subj", f"/CN={name}", "-days", 2, "-addext", f"subjectAltName={alternative}")
    pair = lambda name: (certificates / f"{name}.pem", certificates / f"{name}.key")
    (WORK / "token").write_text("abc.DEF-123\n")
    token = ("--token-file", WORK / "token")
    said = lambda request: answer(match(StudyInstanceUID="1.2"))
    with service(said, pair("here")) as (url, seen):
        find(url, *token, "--tls-ca", pair("here")[0])
        korvane("find", url, "--token-env", "SOME_TOKEN", "--tls-ca", pair("here")[0], env={**os.environ, "SOME_TOKEN": "e1"})
        assert {r["headers"]["Authorization"] for r in seen} == {"Bearer abc.DEF-123", "Bearer e1"}
        assert "certificate" in find(url, *token, "--retry", 0, status=1)[1]  # of no authority that the system knows
        find(url, *token, "--tls-ca", pair("elsewhere")[0], "--retry", 0, status=1)
        assert len(seen) == 4
    with service(said, pair("elsewhere")) as (url, seen):
        find(url, *token, "--tls-ca", pair("elsewhere")[0], status=1)
        assert not seen
        find(url, "--tls-any-name", "--tls-ca", pair("elsewhere")[0])
    with service(said) as (url, seen):
        find(url, "--tls", status=2)
        assert "over https alone" in find(url, *token, status=2)[1] and not seen
        find(url, *token, "--token-to-loopback")
        assert seen[0]["headers"]["Authorization"] == "Bearer abc.DEF-123"
        find("http://192.0.2.1/web", *token, "--token-to-loopback", status=2)
        with service(lambda _: (307, {"Location": url + "/studies"}, b""), pair("here")) as (other, _):
            before = len(seen)
            find(other, *token, "--tls-ca", pair("here")[0], status=1)
            assert len(seen) == before  # neither the token nor anything else
    (WORK / "token").write_text("two words\r\nHost: elsewhere")
    assert "bearer token" in find("https://localhost/", *token, status=2)[1]


if WINDOWS:
    assert "no DICOMweb" in korvane("find", f"http://{HERE}:1/web", status=1)[1]
    raise SystemExit(0)
host_test.run(orthanc, queries, retries, retrievals, stores, tokens)
