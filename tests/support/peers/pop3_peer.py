"""POP3 peer of the e-mail tests, on 127.0.0.1 only.

Usage: pop3_peer.py MODE USER:PASSWORD CERT KEY
  MODE: "plain" (no TLS at all), "stls" (STLS offered) or "implicit" (TLS from the first byte).
Answers CAPA, STLS, USER, PASS, NOOP, STAT, LIST and QUIT. Prints "PORTS <port>", then one
line per command received before answering it, "USER <name>" and "PASS <ok|bad>" (never the
password itself). Echoes each line of its standard input; ends when that closes.
"""
import socketserver
import ssl
import sys
import threading

lock = threading.Lock()


def report(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.sock = self.request
        if MODE == "implicit":
            self.sock = CONTEXT.wrap_socket(self.sock, server_side=True)
        self.tls = MODE == "implicit"
        self.reader = self.sock.makefile("rb")

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def handle(self):
        self.send("+OK POP3 peer ready")
        user = None
        while True:
            raw = self.reader.readline()
            if not raw:
                return
            parts = raw.decode(errors="replace").strip().split(" ", 1)
            verb = parts[0].upper()
            argument = parts[1] if len(parts) > 1 else ""
            if verb == "PASS":
                ok = user == USER and argument == PASSWORD
                report("PASS %s%s" % ("ok" if ok else "bad", " tls" if self.tls else " clear"))
            else:
                report(("%s %s" % (verb, argument)).strip())
            if verb == "CAPA":
                self.send("+OK")
                if MODE == "stls" and not self.tls:
                    self.send("STLS")
                self.send("USER")
                self.send(".")
            elif verb == "STLS" and MODE == "stls" and not self.tls:
                self.send("+OK Begin TLS")
                self.sock = CONTEXT.wrap_socket(self.sock, server_side=True)
                self.reader = self.sock.makefile("rb")
                self.tls = True
            elif verb == "USER":
                user = argument
                self.send("+OK")
            elif verb == "PASS":
                if ok:
                    self.send("+OK logged on")
                else:
                    self.send("-ERR wrong password")
            elif verb in ("NOOP", "STAT", "LIST"):
                self.send("+OK 0 0" if verb == "STAT" else "+OK")
                if verb == "LIST":
                    self.send(".")
            elif verb == "QUIT":
                self.send("+OK bye")
                return
            else:
                self.send("-ERR unknown")


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


MODE = sys.argv[1]
USER, PASSWORD = sys.argv[2].split(":", 1)
CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
CONTEXT.load_cert_chain(sys.argv[3], sys.argv[4])

if __name__ == "__main__":
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    report("PORTS %d" % server.server_address[1])
    for line in sys.stdin:
        report(line.rstrip("\n"))
