# A paramiko SSH server for the tunnel tests, on a loopback port it prints first.
#   paramiko_server.py MODE DSS_KEY_FILE KEX [BYTES]
# MODE echo: a direct-tcpip channel whose first BYTES bytes are sent back, with a
#   server-started re-key in the middle of each direction;
# MODE refuse: every channel open is refused (administratively prohibited);
# MODE disconnect: a channel open is answered with DISCONNECT 11 "bye now".
import queue
import socket
import sys
import threading

import paramiko

mode, key_file, kex = sys.argv[1], sys.argv[2], sys.argv[3]
count = int(sys.argv[4]) if len(sys.argv) > 4 else 0
opened = threading.Event()


class Server(paramiko.ServerInterface):
    def __init__(self, transport):
        self.transport = transport

    def get_allowed_auths(self, username):
        return "publickey"

    def check_auth_publickey(self, username, key):
        return paramiko.AUTH_SUCCESSFUL

    def check_channel_direct_tcpip_request(self, chanid, origin, destination):
        if mode == "disconnect":
            message = paramiko.Message()
            message.add_byte(bytes([1]))
            message.add_int(11)
            message.add_string("bye now")
            message.add_string("")
            self.transport._send_message(message)
        opened.set()
        if mode == "echo":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


# Every connection gets a handshake of its own and the first that completes one is the
# client's: a stray connection from anything else on the machine (a knock on a port the
# kernel handed to this listener) must not take the client's place.
handshaken = queue.Queue()


def handshake(conn):
    candidate = paramiko.Transport(conn)
    candidate.get_security_options().kex = (kex,)
    candidate.load_server_moduli()
    candidate.add_server_key(paramiko.DSSKey.from_private_key_file(key_file))
    try:
        candidate.start_server(server=Server(candidate))
    except (paramiko.SSHException, EOFError, OSError):
        candidate.close()
        return
    handshaken.put(candidate)


def accept_each(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handshake, args=(conn,), daemon=True).start()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
threading.Thread(target=accept_each, args=(listener,), daemon=True).start()
transport = handshaken.get(timeout=60)

if mode == "echo":
    channel = transport.accept(30)
    data = b""
    rekeyed = False
    while len(data) < count:
        piece = channel.recv(65536)
        if not piece:
            break
        data += piece
        if not rekeyed and len(data) >= count // 2:
            transport.renegotiate_keys()
            rekeyed = True
    channel.sendall(data[: len(data) // 2])
    transport.renegotiate_keys()
    channel.sendall(data[len(data) // 2 :])
    channel.shutdown_write()
    while channel.recv(65536):
        pass
    channel.close()
else:
    opened.wait(30)
    transport.accept(2)
transport.close()
