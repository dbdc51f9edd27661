"""A TCP relay on loopback, standing for a proxy or a network between the installer and the
development server's proxy port."""

import socket
import threading


class TcpRelay:
    """Hands each connection on to target_port and keeps the first line the client sent on it (a
    proxy's CONNECT) in `requests`. With stall_after, each connection passes only the target's
    first stall_after bytes and then nothing more: a package download through it stalls part way,
    while the small manifests pass whole."""

    def __init__(self, target_port, stall_after=None):
        self._target_port = target_port
        self._stall_after = stall_after
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self.requests = []
        self._sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            self._sockets.append(client)
            try:
                server = socket.create_connection(("127.0.0.1", self._target_port))
            except OSError:
                client.close()
                continue
            self._sockets.append(server)
            threading.Thread(target=self._pipe, args=(client, server, None, True),
                             daemon=True).start()
            threading.Thread(target=self._pipe, args=(server, client, self._stall_after, False),
                             daemon=True).start()

    def _pipe(self, source, destination, limit, record):
        passed = 0
        try:
            while limit is None or passed < limit:
                data = source.recv(65536 if limit is None else min(65536, limit - passed))
                if not data:
                    break
                if record:
                    self.requests.append(data.split(b"\r\n", 1)[0].decode(errors="replace"))
                    record = False
                destination.sendall(data)
                passed += len(data)
            if limit is None:
                destination.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self._listener.close()
        for connection in self._sockets:
            connection.close()
