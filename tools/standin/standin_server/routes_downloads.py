"""The release feed and the installers, as the update host serves them.

GET /downloads/latest.json answers the feed of the world's "release" record
(merge one with POST /_standin/world {"release": {...}}):
  version (default "2.6.0"), notes, mandatory, size_bytes (of the generated
  installer, default 262144), and overrides of the feed's own keys: "sha256",
  "url", "size" (a key set to null is left out of the feed).
The feed's url points at this server's own address (the Host of the request).

GET /downloads/{name} answers the generated installer: deterministic bytes
of size_bytes, written in chunks of chunk_size (default 16384) with
chunk_delay_ms between them. No token is needed for either route.
"""
import asyncio
import hashlib

from aiohttp import web

ORDER = 5

_DEFAULTS = {"version": "2.6.0", "notes": ["更快的启动", "修复若干问题"], "mandatory": False,
             "size_bytes": 262144, "chunk_size": 16384, "chunk_delay_ms": 0}
_cache = {}


def installer_bytes(size):
    data = _cache.get(size)
    if data is None:
        pattern = bytes((i * 31 + 7) % 251 for i in range(4096))
        data = (pattern * (size // len(pattern) + 1))[:size]
        _cache.clear()
        _cache[size] = data
    return data


def release_of(ctx):
    release = dict(_DEFAULTS)
    release.update(ctx.world.data.get("release") or {})
    return release


def installer_name(version):
    safe = "".join(c if (c.isascii() and c.isalnum()) or c in ".-_" else "_" for c in version)
    return "TessalyAi-%s-windows-x64-setup.exe" % safe


async def feed(request):
    from .app import ctx_of
    release = release_of(ctx_of(request))
    data = installer_bytes(int(release["size_bytes"]))
    body = {
        "version": release["version"],
        "url": "https://%s/downloads/%s" % (request.host, installer_name(str(release["version"]))),
        "sha256": hashlib.sha256(data).hexdigest(),
        "notes": release["notes"],
        "size": len(data),
        "mandatory": release["mandatory"],
    }
    for key in ("sha256", "url", "size"):
        if key in release:
            if release[key] is None:
                body.pop(key, None)
            else:
                body[key] = release[key]
    return web.json_response(body)


async def installer(request):
    from .app import ctx_of
    release = release_of(ctx_of(request))
    data = installer_bytes(int(release["size_bytes"]))
    resp = web.StreamResponse(status=200, headers={"Content-Type": "application/octet-stream"})
    resp.content_length = len(data)
    await resp.prepare(request)
    size = max(1, int(release["chunk_size"]))
    delay = float(release["chunk_delay_ms"]) / 1000.0
    for i in range(0, len(data), size):
        await resp.write(data[i:i + size])
        if delay:
            await asyncio.sleep(delay)
    await resp.write_eof()
    return resp


def register(app, ctx):
    app.router.add_get("/downloads/latest.json", feed)
    app.router.add_get("/downloads/{name}", installer)
