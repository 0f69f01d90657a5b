"""TCP listeners for port-probing tests.

Each --listen ADDR:PORT accepts connections and closes them at once;
ADDR:PORT:CERT:KEY first completes a TLS handshake with that certificate;
ADDR:PORT:stall never accepts and keeps its queue full, so that the kernel
drops new connection attempts and they wait until their own deadline.
"""
import argparse
import socket
import ssl
import threading


def stall(addr, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((addr, port))
    s.listen(0)
    held = []
    for _ in range(4):
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.setblocking(False)
        c.connect_ex((addr, port))
        held.append(c)
    threading.Event().wait()


def serve(addr, port, cert, key):
    if cert == "stall":
        stall(addr, port)
        return
    ctx = None
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    s.listen(16)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=answer, args=(conn, ctx), daemon=True).start()


def answer(conn, ctx):
    try:
        if ctx:
            conn.settimeout(10)
            ctx.wrap_socket(conn, server_side=True).close()
        else:
            conn.close()
    except (OSError, ssl.SSLError):
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", action="append", default=[])
    args = ap.parse_args()
    threads = []
    for listener in args.listen:
        parts = listener.split(":")
        cert = parts[2] if len(parts) > 2 else None
        key = parts[3] if len(parts) > 3 else None
        t = threading.Thread(target=serve, args=(parts[0], int(parts[1]), cert, key), daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
