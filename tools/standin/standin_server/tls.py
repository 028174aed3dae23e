"""Test certificate authority and per-start server certificates.

Everything is made with the `openssl` command line so that the files are
ordinary PEM that the client's build can be told to trust.
"""
import os
import ssl
import subprocess
import sys
import tempfile

CA_CERT = "ca.pem"
CA_KEY = "ca.key"


def _run(args, cwd=None):
    proc = subprocess.run(["openssl"] + args, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], proc.stderr.strip()))
    return proc.stdout


def ensure_ca(ca_dir):
    """Create ca.pem and ca.key in ca_dir unless both exist. Returns the paths."""
    os.makedirs(ca_dir, exist_ok=True)
    cert = os.path.join(ca_dir, CA_CERT)
    key = os.path.join(ca_dir, CA_KEY)
    if os.path.isfile(cert) and os.path.isfile(key):
        return cert, key
    cfg = os.path.join(ca_dir, ".ca.cnf")
    with open(cfg, "w") as f:
        f.write(
            "[req]\n"
            "distinguished_name = dn\n"
            "prompt = no\n"
            "x509_extensions = v3_ca\n"
            "[dn]\n"
            "CN = TessalyAi stand-in test CA\n"
            "O = TessalyAi tests\n"
            "[v3_ca]\n"
            "basicConstraints = critical, CA:true\n"
            "keyUsage = critical, keyCertSign, cRLSign\n"
            "subjectKeyIdentifier = hash\n"
        )
    try:
        _run(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
              "-nodes", "-keyout", key, "-out", cert, "-days", "3650",
              "-sha256", "-config", cfg])
    finally:
        os.unlink(cfg)
    os.chmod(key, 0o600)
    return cert, key


def issue_leaf(ca_cert, ca_key, out_dir):
    """Issue a server certificate for 127.0.0.1 and localhost into out_dir."""
    key = os.path.join(out_dir, "server.key")
    csr = os.path.join(out_dir, "server.csr")
    cert = os.path.join(out_dir, "server.pem")
    ext = os.path.join(out_dir, "server.ext")
    with open(ext, "w") as f:
        f.write(
            "basicConstraints = critical, CA:false\n"
            "keyUsage = critical, digitalSignature, keyEncipherment\n"
            "extendedKeyUsage = serverAuth\n"
            "subjectAltName = IP:127.0.0.1, DNS:localhost\n"
        )
    _run(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
          "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    _run(["x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
          "-CAcreateserial", "-CAserial", os.path.join(out_dir, "ca.srl"),
          "-out", cert, "-days", "30", "-sha256", "-extfile", ext])
    return cert, key


def server_context(ca_dir=None):
    """An SSL context for the server; returns (context, ca_cert_path, tempdir).

    Without ca_dir the CA itself lives in the temp dir.
    """
    tmp = tempfile.TemporaryDirectory(prefix="standin-tls-")
    ca_cert, ca_key = ensure_ca(ca_dir or os.path.join(tmp.name, "ca"))
    cert, key = issue_leaf(ca_cert, ca_key, tmp.name)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["http/1.1"])  # no HTTP/2 here
    return ctx, ca_cert, tmp


def main_make_ca(ca_dir):
    cert, _ = ensure_ca(ca_dir)
    print(cert, file=sys.stderr)


def main_issue_cert(ca_dir, out_dir):
    """server.pem and server.key in out_dir, issued from the CA in ca_dir (a
    front server before the stand-in shows the same kind of certificate)."""
    if not ca_dir:
        raise SystemExit("--issue-cert needs --ca-dir")
    ca_cert, ca_key = ensure_ca(ca_dir)
    os.makedirs(out_dir, exist_ok=True)
    cert, _ = issue_leaf(ca_cert, ca_key, out_dir)
    print(cert, file=sys.stderr)
