#!/usr/bin/python3
"""Stand-in platform server for the client's integration tests and demo.

    standin.py [--host 127.0.0.1] [--port 0] [--scenario demo|PATH.json]
               [--ca-dir DIR] [--plain-http] [--keepalive-timeout SECONDS]
               [--keepalive-header]
    standin.py --make-ca DIR
    standin.py --issue-cert DIR --ca-dir CA
    standin.py --proxy [--port 0]

The first line on stdout is the bound port; everything else goes to stderr.
"""
import argparse
import asyncio
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

LOOPBACK = ("127.0.0.1", "localhost")


def parse_args(argv):
    p = argparse.ArgumentParser(description="TessalyAi stand-in platform server")
    p.add_argument("--host", default="127.0.0.1", help="loopback address to listen on")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--scenario", default="demo", help="scenario name under scenarios/ or a JSON file")
    p.add_argument("--ca-dir", help="folder with ca.pem and ca.key (created when missing)")
    p.add_argument("--plain-http", action="store_true", help="serve plain HTTP instead of HTTPS")
    p.add_argument("--keepalive-timeout", type=float, default=75.0,
                   help="seconds an idle keep-alive connection stays open")
    p.add_argument("--keepalive-header", action="store_true",
                   help='announce that time on every answer ("Keep-Alive: timeout=N", whole seconds)')
    p.add_argument("--make-ca", metavar="DIR", help="create the test CA in DIR and exit")
    p.add_argument("--issue-cert", metavar="DIR",
                   help="issue a server certificate like the server's own from --ca-dir into DIR and exit")
    p.add_argument("--proxy", action="store_true", help="run the CONNECT proxy instead of the server")
    args = p.parse_args(argv)
    if args.host not in LOOPBACK:
        p.error("--host must be 127.0.0.1")
    args.host = "127.0.0.1"
    return args


async def serve(args):
    from aiohttp import web
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    if args.proxy:
        from standin_server.proxy import build_proxy
        server = await build_proxy(args.host, args.port)
        port = server.sockets[0].getsockname()[1]
        print(port, flush=True)
        print("standin: CONNECT proxy on %s:%d" % (args.host, port), file=sys.stderr, flush=True)
        await stop.wait()
        server.close()
        await server.wait_closed()
        return

    from standin_server.app import build_app
    ssl_ctx = None
    tls_tmp = None
    if not args.plain_http:
        from standin_server.tls import server_context
        ssl_ctx, ca_cert, tls_tmp = server_context(args.ca_dir)
        print("standin: TLS with CA %s" % ca_cert, file=sys.stderr, flush=True)
    app, ctx = build_app(args.scenario)
    if args.keepalive_header:
        announced = "timeout=%d" % int(args.keepalive_timeout)

        async def announce(request, response):
            if "Upgrade" not in response.headers:
                response.headers["Keep-Alive"] = announced
        app.on_response_prepare.append(announce)
    runner = web.AppRunner(app, handle_signals=False, access_log=None,
                           keepalive_timeout=args.keepalive_timeout)
    await runner.setup()
    ctx.server = runner.server
    site = web.TCPSite(runner, args.host, args.port, ssl_context=ssl_ctx, shutdown_timeout=1.0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(port, flush=True)
    print("standin: %s://%s:%d scenario %s" % ("http" if args.plain_http else "https", args.host, port,
                                              args.scenario), file=sys.stderr, flush=True)
    await stop.wait()
    print("standin: shutting down", file=sys.stderr, flush=True)
    await runner.cleanup()
    if tls_tmp is not None:
        tls_tmp.cleanup()


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.issue_cert:
        from standin_server.tls import main_issue_cert
        main_issue_cert(args.ca_dir, args.issue_cert)
        return 0
    if args.make_ca:
        from standin_server.tls import main_make_ca
        main_make_ca(args.make_ca)
        return 0
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
