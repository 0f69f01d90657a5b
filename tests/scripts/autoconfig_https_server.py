"""HTTPS server for discovery tests: serves ROOT/<host>/<path> for GET requests.

A file named <path>.redirect holds a Location for a 302 answer; a missing
file gives 404. Every request is appended to LOG as "<host> <target> <agent>".
"""
import argparse
import http.server
import os
import ssl
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port", type=int, default=443)
    args = ap.parse_args()
    root = os.path.realpath(args.root)
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            host = (self.headers.get("Host") or "").split(":")[0].lower()
            with lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(f"{host} {self.path} {self.headers.get('User-Agent', '')}\n")
            path = self.path.split("?", 1)[0]
            local = os.path.realpath(os.path.join(root, host, path.lstrip("/")))
            if not local.startswith(root + os.sep):
                self.answer(404, b"")
            elif os.path.isfile(local + ".redirect"):
                with open(local + ".redirect", encoding="utf-8") as f:
                    self.answer(302, b"", f.read().strip())
            elif os.path.isfile(local):
                with open(local, "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"<html>not here</html>")

        def answer(self, code, body, location=None):
            self.send_response(code)
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("0.0.0.0", args.port), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
