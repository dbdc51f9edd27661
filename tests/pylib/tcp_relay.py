"""A TCP relay on loopback, standing for a proxy or a network between the installer and the
development server's proxy port."""

import socket
import threading
import time

from loopback_listener import LoopbackListener


class TcpRelay:
    """Hands each connection on to target_port and keeps the first line the client sent on it (a
    proxy's CONNECT) in `requests`. With stall_after, each connection passes only the target's
    first stall_after bytes and then nothing more: a package download through it stalls part way,
    while the small manifests pass whole. With rate, the target's bytes pass at that many bytes a
    second. With cut_after, the first connection whose answer reaches cut_after bytes is cut there,
    as by a network that drops it mid-download; every other connection passes whole."""

    def __init__(self, target_port, stall_after=None, rate=None, cut_after=None):
        self._target_port = target_port
        self._stall_after = stall_after
        self._rate = rate
        self._cut_after = cut_after
        self._cut_taken = threading.Lock()
        self.requests = []
        self._sockets = []
        self._listener = LoopbackListener(self._relay)
        self.port = self._listener.port

    def _relay(self, client):
        self._sockets.append(client)
        try:
            server = socket.create_connection(("127.0.0.1", self._target_port))
        except OSError:
            client.close()
            return
        self._sockets.append(server)
        threading.Thread(target=self._pipe, args=(client, server, None, None, True),
                         daemon=True).start()
        threading.Thread(target=self._pipe,
                         args=(server, client, self._stall_after, self._rate, False,
                               self._cut_after),
                         daemon=True).start()

    def _pipe(self, source, destination, limit, rate, record, cut=None):
        started = time.monotonic()
        passed = 0
        try:
            while limit is None or passed < limit:
                data = source.recv(65536 if limit is None else min(65536, limit - passed))
                if not data:
                    break
                if cut is not None and passed + len(data) >= cut and self._cut_taken.acquire(False):
                    destination.sendall(data[:cut - passed])
                    # Closed with bytes unread: the target gets a reset and stops sending.
                    for end in (source, destination):
                        end.shutdown(socket.SHUT_RDWR)
                        end.close()
                    return
                if record:
                    self.requests.append(data.split(b"\r\n", 1)[0].decode(errors="replace"))
                    record = False
                destination.sendall(data)
                passed += len(data)
                if rate:
                    ahead = passed / rate - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)
            if limit is None:
                destination.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self._listener.close()
        for connection in self._sockets:
            connection.close()
