"""An RFC 3161 time-stamping authority on 127.0.0.1 for the release check,
answering each query with `openssl ts -reply`:

  python3 tsa.py FOLDER

makes in FOLDER a self-signed authority certificate for time stamping
(tsa.pem, the file that osslsigncode verify takes as -TSA-CAfile), its key
and openssl's settings, then serves until it is stopped. Its address,
http://127.0.0.1:PORT/, is the first line it prints.
"""
import http.server
import os
import subprocess
import sys
import tempfile

SETTINGS = """[ tsa ]
default_tsa = authority

[ authority ]
serial = {folder}/serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def make_authority(folder):
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-days", "3650",
         "-keyout", os.path.join(folder, "tsa.key"), "-out", os.path.join(folder, "tsa.pem"),
         "-subj", "/CN=chipid release test time-stamping authority",
         "-addext", "extendedKeyUsage=critical,timeStamping",
         "-addext", "keyUsage=critical,digitalSignature"],
        check=True, capture_output=True)
    with open(os.path.join(folder, "serial"), "w") as serial:
        serial.write("01\n")
    with open(os.path.join(folder, "openssl.cnf"), "w") as settings:
        settings.write(SETTINGS.format(folder=folder))


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as scratch:
            query_file = os.path.join(scratch, "query.tsq")
            reply_file = os.path.join(scratch, "reply.tsr")
            with open(query_file, "wb") as stream:
                stream.write(query)
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", os.path.join(self.server.folder, "openssl.cnf"),
                 "-queryfile", query_file, "-out", reply_file], capture_output=True)
            if result.returncode != 0:
                self.send_error(400, result.stderr.decode(errors="replace").strip())
                return
            with open(reply_file, "rb") as stream:
                reply = stream.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *_):
        pass


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: python3 tsa.py FOLDER")
    folder = os.path.abspath(sys.argv[1])
    make_authority(folder)
    server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
    server.folder = folder
    print("http://127.0.0.1:%d/" % server.server_port, flush=True)
    server.serve_forever()


main()
