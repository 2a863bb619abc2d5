# The browser tests' web server: serves the folder given as the only argument on
# 127.0.0.1 at a free port, which it prints first. "/slow.html" sends its head and then
# keeps the rest back, so a page stays loading until the browser stops it. Every request
# is logged to standard error as "GET <path>".
import http.server
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=sys.argv[1], **kwargs)

    def do_GET(self):
        if self.path != "/slow.html":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.write(b"<html><head><title>Lenta</title></head><body>")
        self.wfile.flush()
        threading.Event().wait(120)

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.command, self.path))
        sys.stderr.flush()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
