"""HTTP and HTTPS peer of the download tests, on 127.0.0.1 only.

Usage: http_peer.py CERT KEY. Prints "PORTS <http> <https>", then one line "GET <host> <path>
<user-agent>" per request, before answering it. Echoes each line of its standard input; ends
when that closes.

Routes (any host): /icon.png an image; /redirect-http, /redirect-https, /redirect-ftp,
/redirect-file and /redirect-loop redirections; /cut a body shorter than its length; /chunked-cut
a chunked body that stops; /big a body of 2 MiB without a length; /bytes/N a body of exactly N
bytes with its length, /bytes/N/unsized the same without a length (the connection's end ends
it); /empty an empty body; /silent
never answers; /html a web page. /favicon.ico depends on the host: hosts beginning with
"icons" or "www.icons" and hosts under "example.com" give the image, "html" an HTML page with status 200, "www-only" the image
only under "www.", "slow" the image after a second and a half, others 404. Anything else is 404.
"""
import base64
import http.server
import socketserver
import ssl
import sys
import threading
import time

PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
HTML = b"<html><body>Not found, but said with a smile</body></html>"
lock = threading.Lock()


def report(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, target):
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        report("GET %s %s %s" % (host, self.path, self.headers.get("User-Agent")))
        path = self.path
        if path == "/icon.png":
            self.send_body(200, PNG, "image/png")
        elif path == "/html":
            self.send_body(200, HTML, "text/html")
        elif path == "/redirect-http":
            self.redirect("http://peer.test/icon.png")
        elif path == "/redirect-https":
            self.redirect("https://peer.test/icon.png")
        elif path == "/redirect-ftp":
            self.redirect("ftp://peer.test/icon.png")
        elif path == "/redirect-file":
            self.redirect("file:///etc/hostname")
        elif path == "/redirect-loop":
            self.redirect("http://peer.test/redirect-loop")
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(PNG)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/chunked-cut":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(PNG), PNG))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/big":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                for _ in range(32):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif path.startswith("/bytes/"):
            parts = path.split("/")
            body = b"b" * int(parts[2])
            unsized = len(parts) > 3 and parts[3] == "unsized"
            self.send_response(200)
            if unsized:
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass  # a client that refuses the body hangs up in the middle of it
            self.close_connection = unsized
        elif path == "/empty":
            self.send_body(200, b"")
        elif path == "/silent":
            time.sleep(30)
            self.close_connection = True
        elif path == "/favicon.ico":
            if host.startswith(("icons", "www.icons")) or host.endswith(".example.com"):
                self.send_body(200, PNG, "image/png")
            elif host.startswith("html"):
                self.send_body(200, HTML, "text/html")
            elif host.startswith("www.www-only"):
                self.send_body(200, PNG, "image/png")
            elif host.startswith("slow"):
                time.sleep(1.5)
                self.send_body(200, PNG, "image/png")
            else:
                self.send_body(404, b"missing")
        else:
            self.send_body(404, b"missing")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    report("PORTS %d %d" % (plain.server_address[1], secure.server_address[1]))
    for line in sys.stdin:
        report(line.rstrip("\n"))


if __name__ == "__main__":
    main()
