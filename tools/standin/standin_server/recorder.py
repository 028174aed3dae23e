"""What the stand-in received: every HTTP request and every socket event."""
import base64
import itertools
import json
import re
import time


def _text_or_none(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def parse_multipart(content_type, raw):
    """Split a multipart/form-data body into parts, keeping raw header values.

    Each part: name, filename (as written in Content-Disposition, undecoded),
    content_type, size, headers, text (small text parts only), content_base64
    (parts up to 64 KiB).
    """
    m = re.search(r'boundary="?([^";]+)"?', content_type or "", re.I)
    if not m:
        return []
    boundary = b"--" + m.group(1).encode("latin-1")
    parts = []
    chunks = raw.split(boundary)
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        head, sep, body = chunk.partition(b"\r\n\r\n")
        if not sep:
            continue
        if body.endswith(b"\r\n"):
            body = body[:-2]
        headers = {}
        for line in head.split(b"\r\n"):
            k, s, v = line.partition(b":")
            if s:
                headers[k.decode("latin-1").strip().lower()] = v.decode("utf-8", "replace").strip()
        disp = headers.get("content-disposition", "")
        name = _param(disp, "name")
        filename = _param(disp, "filename")
        filename_star = _param(disp, "filename*")
        part = {
            "name": name,
            "filename": filename,
            "filename_star": filename_star,
            "content_disposition": disp,
            "content_type": headers.get("content-type"),
            "headers": headers,
            "size": len(body),
            "text": None,
            "_bytes": body,
        }
        if len(body) <= 4096:
            t = _text_or_none(body)
            if t is not None:
                part["text"] = t
        if len(body) <= 65536:
            part["content_base64"] = base64.b64encode(body).decode("ascii")
        parts.append(part)
    return parts


def _param(disp, key):
    # Parameters as written, quoted or not; no decoding of escapes or encodings.
    m = re.search(r'(?:^|;)\s*' + re.escape(key) + r'\s*=\s*("((?:[^"\\]|\\.)*)"|[^;]*)', disp, re.I)
    if not m:
        return None
    if m.group(2) is not None:
        return m.group(2)
    return m.group(1).strip()


class Recorder:
    def __init__(self):
        self._seq = itertools.count(1)
        self.requests = []
        self.frames = []

    def clear(self):
        self.requests.clear()
        self.frames.clear()

    def add_request(self, request, raw):
        headers = {}
        for k, v in request.headers.items():
            k = k.lower()
            headers[k] = v if k not in headers else headers[k] + ", " + v
        text = _text_or_none(raw) if raw else None
        parsed = None
        if text:
            try:
                parsed = json.loads(text)
            except ValueError:
                parsed = None
        ctype = request.headers.get("Content-Type", "")
        parts = parse_multipart(ctype, raw) if ctype.lower().startswith("multipart/") else []
        request["part_bytes"] = [p.pop("_bytes") for p in parts]
        query = {}
        for k, v in request.query.items():
            query.setdefault(k, v)
        peer = request.transport.get_extra_info("peername") if request.transport is not None else None
        entry = {
            "seq": next(self._seq),
            "method": request.method,
            "path": request.path,
            "raw_path": request.raw_path.split("?", 1)[0],
            "query_string": request.query_string,
            "query": query,
            "query_items": [[k, v] for k, v in request.query.items()],
            "headers": headers,
            "body": text if raw else None,
            "body_base64": base64.b64encode(raw).decode("ascii") if raw else None,
            "body_size": len(raw),
            "json": parsed,
            "parts": parts,
            "status": None,
            "received_ms": time.monotonic() * 1000.0,
            "peer_port": peer[1] if peer else None,
        }
        self.requests.append(entry)
        return entry

    def add_frame(self, socket, request, event, data=None, close_code=None):
        entry = {
            "seq": next(self._seq),
            "socket": socket,
            "path": request.path,
            "query": dict(request.query),
            "event": event,
            "data": data,
            "close_code": close_code,
        }
        self.frames.append(entry)
        return entry
